/*
 * Calls AddRecords, UpdateRecords and DeleteRecords with arrays built from plain C++ values, and
 * turns tables back into text rows that tests compare. Input arrays pass through keep() into
 * inputs_, and each call's outputs go into added_ or changed_; the release functions give both
 * back to ctx_, at the latest in TearDown. Numbers in expected and in stored rows go through the
 * same cellText(), so that they agree in form. The table readers ask the engine directly, not the
 * DataSet.
 */
#include "tests/support/write_fixture.h"

#include <bit>
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "host/format_service/format_service.h"

namespace qor::test {

std::string cellText(const host::Value& value) {
  if (const std::string* text = std::get_if<std::string>(&value)) return *text;
  double number = std::get<double>(value);
  // Code '.' gives "." alone, while a code such as 'A' gives ".A".
  if (host::isMissing(number)) {
    char code = host::missingCode(number);
    return code == '.' ? std::string(".") : std::string(".") + code;
  }
  char buffer[40];
  // Seventeen significant digits keep different doubles different: 31 gives 31, but 1.68 gives
  // 1.6799999999999999.
  std::snprintf(buffer, sizeof buffer, "%.17g", number);
  return buffer;
}

std::optional<std::vector<int32_t>> codesOf(const ContextArray* recordStatus) {
  if (recordStatus == nullptr) return std::nullopt;
  const int32_t* codes = elements<int32_t>(recordStatus);
  // A delivered array with no elements gives an empty vector, which a test can tell from nullopt.
  return std::vector<int32_t>(codes, codes + recordStatus->firstExtent);
}

std::optional<std::vector<uint8_t>> bytesOf(const ContextArray* array) {
  if (array == nullptr) return std::nullopt;
  const uint8_t* bytes = elements<uint8_t>(array);
  return std::vector<uint8_t>(bytes, bytes + array->firstExtent);
}

uint64_t bitsOf(double value) { return std::bit_cast<uint64_t>(value); }

// Arrays go back before the base TearDown, and definitions are counted after it, so that any it
// lets go are not taken for leaks.
void WriteFixture::TearDown() {
  releaseOutputs();
  releaseInputs();
  ReadFixture::TearDown();
  // Column definitions are the engine's: one left open was never released.
  EXPECT_EQ(host_.engine().liveDefinitions(), 0) << "column definitions left open";
}

host::Table& WriteFixture::table(const std::string& member) {
  host::Table* found = host_.engine().findTable("WORK", member);
  // Throws instead of returning null, so a misspelt member ends the test with its name.
  if (found == nullptr) throw std::logic_error("no table WORK." + member);
  return *found;
}

std::vector<uint8_t> WriteFixture::bookmarkOf(int32_t number, const std::string& member) {
  return table(member).bookmark(number);
}

Row WriteFixture::row(int32_t number, const std::string& member) {
  host::Table& t = table(member);
  Row cells;
  // value() counts columns from 1 and spec().columns from 0: c = 1 goes with columns[0]. Hidden
  // columns are passed over, so a cell's place in the row can differ from its column number.
  for (int32_t c = 1; c <= t.columnCount(); ++c)
    if (!t.spec().columns[static_cast<size_t>(c - 1)].hidden)
      cells.push_back(cellText(t.value(number, c)));
  return cells;
}

std::vector<Row> WriteFixture::rows(const std::string& member) {
  host::Table& t = table(member);
  std::vector<Row> all;
  // The count takes in records that are no longer live: with record 2 of 3 deleted, the result has
  // two rows, from records 1 and 3.
  for (int32_t n = 1; n <= t.physicalCount(); ++n)
    if (t.isLive(n)) all.push_back(row(n, member));
  return all;
}

Row WriteFixture::rowOf(const Person& person) {
  return {person.name.value_or(""), cellText(person.age), cellText(person.height),
          person.city.value_or("")};
}

std::vector<Row> WriteFixture::peopleRows() {
  return {rowOf({"Alice", 31, 1.68, "Oslo"}), rowOf({"Bob", 45, 1.82, "Bergen"}),
          rowOf({"Carol", 27, 1.74, "Tromso"})};
}

host::Table& WriteFixture::makeNames(const std::vector<std::string>& names) {
  host::TableSpec layout;
  layout.member = "NAMES";
  layout.columns = {host::ColumnSpec{.name = "NAME", .type = kCharacterColumn, .length = 6}};
  host::Table& made = host_.engine().createTable(layout);
  for (const std::string& name : names) host_.engine().appendRecord(made, {name});
  return made;
}

host::Table& WriteFixture::makeHidden(int32_t records) {
  host::TableSpec layout;
  layout.member = "HIDDEN";
  layout.columns = {host::ColumnSpec{.name = "X", .hidden = true}};
  host::Table& made = host_.engine().createTable(layout);
  for (int32_t n = 1; n <= records; ++n) host_.engine().appendRecord(made, {double{1.0 * n}});
  return made;
}

// The array now belongs to the fixture: a test that also releases it, or keeps it twice, would
// have it released twice.
ContextArray* WriteFixture::keep(ContextArray* array) {
  inputs_.push_back(array);
  return array;
}

ContextArray* WriteFixture::bookmarks(const std::vector<int32_t>& numbers, int32_t extra) {
  std::vector<uint8_t> bytes;
  for (int32_t number : numbers) {
    std::vector<uint8_t> one = bookmarkOf(number);
    bytes.insert(bytes.end(), one.begin(), one.end());
  }
  // extra must not be negative: the cast to size_t would turn -1 into a huge count.
  bytes.insert(bytes.end(), static_cast<size_t>(extra), uint8_t{0});
  return keep(ctx_.bytes(bytes));
}

ContextArray* WriteFixture::textMatrix(int32_t rowCount, int32_t columns, const Texts& rowMajor) {
  return keep(ctx_.textMatrix(rowCount, columns, rowMajor));
}

ContextArray* WriteFixture::doubleMatrix(int32_t rowCount, int32_t columns,
                                         const std::vector<double>& rowMajor) {
  return keep(ctx_.doubleMatrix(rowCount, columns, rowMajor));
}

ContextArray* WriteFixture::byteMatrix(int32_t rowCount, int32_t columns,
                                       const std::vector<uint8_t>& rowMajor) {
  return keep(ctx_.byteMatrix(rowCount, columns, rowMajor));
}

WriteFixture::StoredArrays WriteFixture::stored(const std::vector<Person>& people) {
  Texts texts;
  std::vector<double> numbers;
  for (const Person& person : people) {
    texts.insert(texts.end(), {person.name, person.city});
    // Row by row, as the matrix makers expect: two people give age, height, age, height for a 2 by
    // 2 matrix.
    numbers.insert(numbers.end(), {person.age, person.height});
  }
  auto count = static_cast<int32_t>(people.size());
  return {doubleMatrix(count, 2, numbers), textMatrix(count, 2, texts)};
}

ContextArray* WriteFixture::formatted(const std::vector<Texts>& rowTexts) {
  Texts all;
  // Each row must bring four texts, since only the row count is passed on: a row of three would
  // shift the later cells by one.
  for (const Texts& one : rowTexts) all.insert(all.end(), one.begin(), one.end());
  return textMatrix(static_cast<int32_t>(rowTexts.size()), 4, all);
}

void WriteFixture::releaseInputs() {
  for (ContextArray* array : inputs_) ctx_.release(array);
  inputs_.clear();
}

AddOutput& WriteFixture::add(int32_t bindKey, const ContextArray* numericValues,
                             const ContextArray* missingNumericValues,
                             const ContextArray* characterValues) {
  // The entry exists before the call, so an array delivered along with a failing result is still
  // released later. A deque keeps earlier references valid when it grows at the end, so a test can
  // hold several outputs at once.
  AddOutput& out = added_.emplace_back();
  out.result = raw(AddRecords(component(), call(), bindKey, numericValues, missingNumericValues,
                              characterValues, &out.bookmarks, &out.status));
  return out;
}

ChangeOutput& WriteFixture::update(const ContextArray* bookmarkArray, int32_t bindKey,
                                   const ContextArray* changedNumericValues,
                                   const ContextArray* numericValues,
                                   const ContextArray* missingNumericValues,
                                   const ContextArray* changedCharacterValues,
                                   const ContextArray* characterValues) {
  ChangeOutput& out = changed_.emplace_back();
  out.result = raw(UpdateRecords(component(), call(), bookmarkArray, bindKey, changedNumericValues,
                                 numericValues, missingNumericValues, changedCharacterValues,
                                 characterValues, &out.status, &out.recordStatus));
  return out;
}

ChangeOutput& WriteFixture::remove(const ContextArray* bookmarkArray) {
  ChangeOutput& out = changed_.emplace_back();
  out.result =
      raw(DeleteRecords(component(), call(), bookmarkArray, &out.status, &out.recordStatus));
  return out;
}

void WriteFixture::releaseCalls() {
  releaseOutputs();
  releaseInputs();
}

// Clears the entries as well, so references returned by add(), update() and remove() end here;
// copy what is needed before.
void WriteFixture::releaseOutputs() {
  for (AddOutput& out : added_)
    if (out.bookmarks != nullptr) ctx_.release(out.bookmarks);
  for (ChangeOutput& out : changed_)
    if (out.recordStatus != nullptr) ctx_.release(out.recordStatus);
  added_.clear();
  changed_.clear();
}

int32_t WriteFixture::lockRecord(int32_t number) {
  ContextArray* start = ctx_.bytes(bookmarkOf(number));
  // Null at the start, so that slots LockRecord leaves alone are skipped below.
  ContextArray* values[3] = {};
  int32_t rc = raw(
      LockRecord(component(), call(), 0, kKeyStored, start, &values[0], &values[1], &values[2]));
  ctx_.release(start);
  for (ContextArray* array : values)
    if (array != nullptr) ctx_.release(array);
  return rc;
}

int64_t WriteFixture::tableCalls() {
  const host::HostCallLog& log = host_.calls();
  return log.countVector(kEngineVector) + log.countVector(kRecordServiceVector) +
         log.countVector(kColumnServiceVector) + log.countVector(kFormatServiceVector);
}

// Two equal texts from before and after a call show that it changed nothing listed here. Unlike
// row() this takes hidden columns too; record numbers are not written, and deleted records leave
// no line.
std::string WriteFixture::tablesText() {
  std::ostringstream all;
  for (host::Table* t : host_.engine().tables()) {
    const host::TableSpec& spec = t->spec();
    all << spec.library << '.' << spec.member << " [" << spec.label << "|" << spec.type << "]";
    for (const host::ColumnSpec& c : spec.columns) {
      all << " " << c.name << ":" << c.label << ":" << c.format << c.formatWidth << "."
          << c.formatDecimals << ":" << c.informat << c.informatWidth << "."
          << c.informatDecimals;
    }
    for (int32_t n = 1; n <= t->physicalCount(); ++n) {
      if (!t->isLive(n)) continue;
      all << "\n ";
      for (int32_t column = 1; column <= t->columnCount(); ++column)
        all << cellText(t->value(n, column)) << "|";
    }
    all << "\n";
  }
  return all.str();
}

// ASSERT_GE leaves only this function, so the test goes on after a failure unless it checks for
// one. Here count carries the record number in.
void WriteFixture::makeCurrent(int32_t number) {
  CursorRequest cursor{};
  cursor.table = state()->table;
  cursor.intent = kIntentRead | 1;
  cursor.positioningMode = kPositionNumber;
  cursor.count = number;
  ASSERT_GE(engine::position(&cursor), 0);
}

// Here count is an output that position fills in. A negative result becomes -1, whatever its
// cause.
int32_t WriteFixture::currentNumber() {
  CursorRequest cursor{};
  cursor.table = state()->table;
  cursor.intent = kIntentRead;
  cursor.positioningMode = kPositionCurrent;
  if (engine::position(&cursor) < 0) return -1;
  return cursor.count;
}

}  // namespace qor::test
