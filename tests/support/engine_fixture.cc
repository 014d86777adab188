/*
 * Creates a sample table through the host's engine, then opens, positions and reads it through the
 * module's engine calls. Handles that open successfully are remembered, and whatever the test
 * leaves open is closed at teardown. After that the engine must hold no live column definitions,
 * so a leaked definition fails the test that caused it.
 */
#include "tests/support/engine_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qor::test {

// Cuts longer texts to 8 characters and fills shorter ones with blanks: "TOWN" becomes "TOWN" and
// four blanks.
std::string padded8(const std::string& text) {
  std::string field = text.substr(0, 8);
  field.resize(8, ' ');
  return field;
}

void EngineFixture::TearDown() {
  // The tables must be closed before the count below, since open tables may still hold column
  // definitions.
  for (EngineTableHandle* handle : opened_) engine::closeTable(handle);
  opened_.clear();
  EXPECT_EQ(engine().liveDefinitions(), 0) << "column definitions not released";
  HostFixture::TearDown();
}

// The defaults are filled in first and `adjust` runs before the table is created, so it can
// replace any of them. The records are appended by position as NAME, AGE, HEIGHT, CITY, BORN, so
// an `adjust` that reorders the columns needs `records` to be 0.
host::Table& EngineFixture::makeTown(
    int32_t records, const std::function<void(host::TableSpec&)>& adjust) {
  host::TableSpec spec;
  spec.library = "WORK";
  spec.member = "TOWN";
  spec.label = "Town register";
  spec.compression = "CHAR";
  spec.dateCreated = 1.25e9;
  spec.dateModified = 1.5e9;
  host::ColumnSpec name{.name = "NAME", .type = kCharacterColumn, .length = 8};
  name.label = "Given name";
  host::ColumnSpec age{.name = "AGE", .format = "F", .formatWidth = 3};
  host::ColumnSpec height{.name = "HEIGHT", .format = "F", .formatWidth = 5};
  height.formatDecimals = 1;
  host::ColumnSpec city{.name = "CITY", .type = kCharacterColumn, .length = 10};
  city.hidden = true;
  host::ColumnSpec born{.name = "BORN", .format = "DATE"};
  born.informat = "DATE";
  spec.columns = {name, age, height, city, born};
  if (adjust) adjust(spec);
  host::Table& table = engine().createTable(spec);
  for (int32_t n = 1; n <= records; ++n) {
    // For n = 2 this gives "P2", 22, 1.7, "C2" and 20002.
    engine().appendRecord(table, {"P" + std::to_string(n), 20.0 + n, 1.5 + n / 10.0,
                                  "C" + std::to_string(n), 20000.0 + n});
  }
  return table;
}

int32_t EngineFixture::open(const std::string& library, const std::string& member, int32_t mode,
                            EngineTableHandle** handle, const char* options,
                            int16_t control) {
  EngineOpenRequest request{};
  std::memcpy(request.libraryName, padded8(library).data(), 8);
  request.memberNameLength = static_cast<int16_t>(member.size());
  // At most 32 characters are copied, and the rest of the field stays zero from the initialisation
  // above. The length set before it is that of the whole name.
  std::memcpy(request.memberName, member.data(), std::min<size_t>(member.size(), 32));
  request.openMode = mode;
  request.minusOne = -1;
  request.owner = host_.callOwner().owner();
  request.controlValue = control;
  if (options != nullptr) {
    // Options are parsed into the same request before the open; if they are refused, that code is
    // returned and no table is opened.
    if (int32_t code = raw(engine::parseOptions(options, &request)); code != 0) return code;
  }
  int32_t code = raw(engine::openTable(handle, &request));
  if (code != 0) return code;
  // Remembered before the columns are prepared, so the handle is still closed at teardown when
  // that step fails.
  opened_.push_back(*handle);
  return raw(engine::prepareColumns(*handle));
}

EngineTableHandle* EngineFixture::openTown(int32_t mode) {
  EngineTableHandle* handle = nullptr;
  // The handle starts as null and a refusal does not stop the test here, so a caller may get null
  // back.
  EXPECT_EQ(open("WORK", "TOWN", mode, &handle), 0);
  return handle;
}

void EngineFixture::close(EngineTableHandle* handle) {
  EXPECT_EQ(engine::closeTable(handle), 0);
  // Forgetting the handle keeps TearDown from closing it a second time.
  std::erase(opened_, handle);
}

CursorRequest EngineFixture::cursor(EngineTableHandle* handle, int32_t mode, int32_t count,
                                    int32_t intent) {
  CursorRequest request{};
  request.table = handle;
  request.positioningMode = mode;
  request.count = count;
  request.intent = intent;
  return request;
}

int32_t EngineFixture::move(EngineTableHandle* handle, int32_t mode, int32_t count,
                            int32_t intent, int32_t* number) {
  CursorRequest request = cursor(handle, mode, count, intent);
  int32_t code = raw(engine::position(&request));
  // The request's count field serves both ways: it carries the caller's count in and is read back
  // as the record number.
  if (number != nullptr) *number = request.count;
  return code;
}

// Any nonzero answer ends the loop, so an error looks the same as the end of the table; compare
// the numbers with the full list expected.
std::vector<int32_t> EngineFixture::readOn(EngineTableHandle* handle) {
  std::vector<int32_t> numbers;
  int32_t number = 0;
  while (move(handle, kPositionNext, 0, kIntentRead, &number) == 0) numbers.push_back(number);
  return numbers;
}

std::string EngineFixture::storedText(EngineTableHandle* handle, int32_t column,
                                      int32_t length) {
  // The filler makes characters that the engine left unwritten stand out from blanks and nulls.
  std::string buffer(static_cast<size_t>(length), '\x7f');
  if (engine::copyStoredText(handle, column, length, buffer.data()) != 0) return "<refused>";
  return buffer;
}

// A NaN equals nothing, not even itself, so an equality check on a refused value fails.
double EngineFixture::numeric(EngineTableHandle* handle, int32_t column) {
  double value = std::nan("");
  if (engine::numericValue(handle, column, &value) != 0) return std::nan("");
  return value;
}

}  // namespace qor::test
