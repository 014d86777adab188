/*
 * Builds table definitions and record images for the storage tests, walks tables through cursors
 * and compares what comes back. Values go through host::RecordLayout to become the bytes that
 * append takes, and the walks return record numbers to compare with a plain list. A refusal by the
 * storage is recorded as a non-fatal failure, so the helper still returns and the test goes on.
 */
#include "tests/support/storage_checks.h"

#include <cstdio>
#include <cstring>
#include <limits>

namespace qor::test {

using host::ColumnSpec;
using host::Status;
using host::TableSpec;
using host::TableStorage;

namespace {

// The cast to unsigned prints a negative code as its 32-bit pattern: -1 becomes 0xFFFFFFFF.
std::string codeText(int32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
  return text;
}

}  // namespace

::testing::AssertionResult isOk(const Status& status) {
  if (status.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "code " << codeText(status.code()) << ": " << status.reason();
}

::testing::AssertionResult hasCode(const Status& status, int32_t code) {
  if (status.code() == code) return ::testing::AssertionSuccess() << status.reason();
  return ::testing::AssertionFailure() << "code " << codeText(status.code()) << " ("
                                       << status.reason() << "), expected " << codeText(code);
}

ColumnSpec numericColumn(const std::string& name) {
  ColumnSpec column;
  column.name = name;
  column.type = kNumericColumn;
  column.length = 8;
  return column;
}

ColumnSpec textColumn(const std::string& name, int32_t length) {
  ColumnSpec column;
  column.name = name;
  column.type = kCharacterColumn;
  column.length = length;
  return column;
}

TableSpec townSpec(const std::string& library, const std::string& member) {
  TableSpec spec;
  spec.library = library;
  spec.member = member;
  spec.columns = {numericColumn("AGE"), textColumn("NAME", 12), numericColumn("HEIGHT"),
                  textColumn("NOTE", 4)};
  return spec;
}

std::vector<uint8_t> imageOf(const TableSpec& spec, const std::vector<host::Value>& values) {
  host::RecordLayout layout(spec.columns);
  // Starts from the default image, so columns beyond the end of values keep their defaults; encode
  // counts columns from 1, hence c + 1 below.
  std::vector<uint8_t> image = layout.defaultImage(0.0);
  for (size_t c = 0; c < values.size(); ++c) {
    EXPECT_TRUE(layout.encode(values[c], static_cast<int32_t>(c + 1), image.data())) << "column " << c + 1;
  }
  return image;
}

// For n = 3 this gives 23, "P3", 1.8 and "N3". NOTE is four characters wide in townSpec, so n fits
// up to 999.
std::vector<uint8_t> townImage(const TableSpec& spec, int32_t n) {
  return imageOf(spec, {20.0 + n, "P" + std::to_string(n), 1.5 + n / 10.0, "N" + std::to_string(n)});
}

int32_t appendOk(TableStorage& table, const std::vector<uint8_t>& image) {
  int32_t number = 0;
  EXPECT_TRUE(isOk(table.append(image.data(), &number)));
  return number;
}

// Each step asks for the record after the last number found, beginning at 0, and a returned 0
// marks the end. A refusal also ends the walk, so the list may then be short.
std::vector<int32_t> forwardNumbers(TableStorage& table) {
  std::unique_ptr<host::StorageCursor> cursor = table.openCursor();
  // The extra byte keeps the buffer from being empty even when the record length is 0.
  std::vector<uint8_t> image(static_cast<size_t>(host::RecordLayout(table.spec().columns).recordLength()) + 1);
  std::vector<int32_t> numbers;
  int32_t number = 0;
  while (true) {
    Status status = cursor->next(number, &number, image.data());
    EXPECT_TRUE(isOk(status));
    if (!status.ok() || number == 0) break;
    numbers.push_back(number);
  }
  return numbers;
}

std::vector<int32_t> backwardNumbers(TableStorage& table) {
  std::unique_ptr<host::StorageCursor> cursor = table.openCursor();
  std::vector<uint8_t> image(static_cast<size_t>(host::RecordLayout(table.spec().columns).recordLength()) + 1);
  std::vector<int32_t> numbers;
  // No record number can be greater, so the walk starts from the end without asking for a count.
  int32_t number = std::numeric_limits<int32_t>::max();
  while (true) {
    Status status = cursor->previous(number, &number, image.data());
    EXPECT_TRUE(isOk(status));
    if (!status.ok() || number == 0) break;
    numbers.push_back(number);
  }
  return numbers;
}

std::vector<uint8_t> readImage(TableStorage& table, int32_t number, bool* live) {
  std::unique_ptr<host::StorageCursor> cursor = table.openCursor();
  std::vector<uint8_t> image(static_cast<size_t>(host::RecordLayout(table.spec().columns).recordLength()));
  bool isLive = false;
  Status status = cursor->read(number, &isLive, image.data());
  EXPECT_TRUE(isOk(status)) << "record " << number;
  if (live != nullptr) *live = isLive;
  // An empty vector tells a refusal apart from a record whose bytes are all zero; *live is set in
  // either case.
  return status.ok() ? image : std::vector<uint8_t>();
}

void expectSameSpec(const TableSpec& got, const TableSpec& want) {
  EXPECT_TRUE(host::sameName(got.library, want.library)) << got.library;
  EXPECT_EQ(got.member, want.member);
  EXPECT_EQ(got.label, want.label);
  EXPECT_EQ(got.type, want.type);
  EXPECT_EQ(got.compression, want.compression);
  // Compared as bits because a NaN never equals itself as a double, so two identical NaN dates
  // would fail.
  EXPECT_EQ(bitsOf(got.dateCreated), bitsOf(want.dateCreated));
  EXPECT_EQ(bitsOf(got.dateModified), bitsOf(want.dateModified));
  EXPECT_EQ(got.bookmarkLength, want.bookmarkLength);
  EXPECT_EQ(got.indexed, want.indexed);
  EXPECT_EQ(got.offsetAddressable, want.offsetAddressable);
  EXPECT_EQ(got.logicalCountKnown, want.logicalCountKnown);
  // ASSERT_EQ leaves the function when the counts differ, so the loop does not index past the end
  // of want.columns.
  ASSERT_EQ(got.columns.size(), want.columns.size());
  for (size_t c = 0; c < got.columns.size(); ++c) {
    const ColumnSpec& g = got.columns[c];
    const ColumnSpec& w = want.columns[c];
    SCOPED_TRACE("column " + std::to_string(c + 1));
    EXPECT_EQ(g.name, w.name);
    EXPECT_EQ(g.type, w.type);
    EXPECT_EQ(g.length, w.length);
    EXPECT_EQ(g.label, w.label);
    EXPECT_EQ(g.format, w.format);
    EXPECT_EQ(g.formatWidth, w.formatWidth);
    EXPECT_EQ(g.formatDecimals, w.formatDecimals);
    EXPECT_EQ(g.informat, w.informat);
    EXPECT_EQ(g.informatWidth, w.informatWidth);
    EXPECT_EQ(g.informatDecimals, w.informatDecimals);
    EXPECT_EQ(g.hidden, w.hidden);
    EXPECT_EQ(g.sortIndicator, w.sortIndicator);
  }
}

// 1.0 gives 0x3FF0000000000000. The bits also tell one NaN from another, which a decimal text need
// not do.
std::string bitsOf(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  char text[24];
  std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(bits));
  return text;
}

}  // namespace qor::test
