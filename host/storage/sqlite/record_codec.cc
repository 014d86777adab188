#include "host/storage/sqlite/record_codec.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "host/storage/sqlite/latin1_text.h"

namespace qor::host::sqlite {

// The exact numbers are written in the machine's order and read back the
// same way: every build of the host runs on a little-endian processor.
static_assert(std::endian::native == std::endian::little,
              "the exact numbers of a row are written little-endian");

namespace {

// One exact number: the column's number, then the value's 8 bytes.
constexpr size_t kExactEntry = 4 + 8;

}  // namespace

bool realKeeps(double value) { return !std::isnan(value) && !(value == 0 && std::signbit(value)); }

RecordCodec::RecordCodec(const std::vector<ColumnSpec>& columns) : layout_(columns) {
  for (int32_t c = 1; c <= layout_.columnCount(); ++c) {
    (layout_.numeric(c) ? numericColumns_ : textColumns_).push_back(c);
  }
}

int RecordCodec::bind(sqlite3_stmt* statement, int32_t number, const uint8_t* image) {
  int rc = sqlite3_bind_int64(statement, kNumberParameter, number);
  exact_.clear();
  for (int32_t c : numericColumns_) {
    double value = layout_.number(image, c);
    if (realKeeps(value)) {
      if (rc == SQLITE_OK) rc = sqlite3_bind_double(statement, columnIndex(c), value);
      continue;
    }
    // -0.0 shows as 0 to people reading the file; a NaN (a missing value) as NULL.
    if (rc == SQLITE_OK) {
      rc = std::isnan(value) ? sqlite3_bind_null(statement, columnIndex(c))
                             : sqlite3_bind_double(statement, columnIndex(c), 0.0);
    }
    uint8_t entry[kExactEntry];
    auto column = static_cast<uint32_t>(c);
    std::memcpy(entry, &column, 4);
    std::memcpy(entry + 4, image + layout_.offset(c), 8);
    exact_.insert(exact_.end(), entry, entry + kExactEntry);
  }
  if (rc == SQLITE_OK) {
    rc = exact_.empty() ? sqlite3_bind_null(statement, kExactIndex)
                        : sqlite3_bind_blob(statement, kExactIndex, exact_.data(),
                                            static_cast<int>(exact_.size()), SQLITE_STATIC);
  }
  // Every text's UTF-8 form goes into one buffer sized first, so that no
  // pointer bound before moves when a later text is added.
  size_t total = 0;
  for (int32_t c : textColumns_) total += utf8Length(layout_.text(image, c));
  texts_.resize(total);
  size_t at = 0;
  for (int32_t c : textColumns_) {
    std::string_view text = layout_.text(image, c);
    size_t length = utf8Length(text);
    writeUtf8(text, texts_.data() + at);
    if (rc == SQLITE_OK) {
      rc = sqlite3_bind_text(statement, columnIndex(c), texts_.data() + at, static_cast<int>(length),
                             SQLITE_STATIC);
    }
    at += length;
  }
  return rc;
}

bool RecordCodec::read(sqlite3_stmt* statement, uint8_t* image, std::string* fault) const {
  // Each call into SQLite for a column costs about what copying the value
  // does, so a row makes no more of them than its values need: a number's
  // type is asked only when it reads as 0 (as NULL does; reading NULL as a
  // number leaves its type as it was), and `exact`, NULL in nearly every
  // row, is read only when it is not.
  for (int32_t c : numericColumns_) {
    int index = columnIndex(c);
    double value = sqlite3_column_double(statement, index);
    // NULL without an exact entry is what a person writing NULL leaves: missing.
    if (value == 0 && sqlite3_column_type(statement, index) == SQLITE_NULL) {
      value = std::numeric_limits<double>::quiet_NaN();
    }
    std::memcpy(image + layout_.offset(c), &value, sizeof value);
  }
  for (int32_t c : textColumns_) {
    int index = columnIndex(c);
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
    auto size = static_cast<size_t>(sqlite3_column_bytes(statement, index));
    auto length = static_cast<size_t>(layout_.length(c));
    uint8_t* cell = image + layout_.offset(c);
    size_t written = 0;
    if (!toLatin1(std::string_view(text != nullptr ? text : "", size), cell, length, &written,
                  fault)) {
      *fault = "column " + std::to_string(c) + ": " + *fault;
      return false;
    }
    std::memset(cell + written, ' ', length - written);
  }
  if (sqlite3_column_type(statement, kExactIndex) == SQLITE_NULL) return true;
  const auto* exact = static_cast<const uint8_t*>(sqlite3_column_blob(statement, kExactIndex));
  auto exactSize = static_cast<size_t>(sqlite3_column_bytes(statement, kExactIndex));
  if (exactSize % kExactEntry != 0) {
    *fault = "the exact numbers of a row are damaged";
    return false;
  }
  for (size_t at = 0; at < exactSize; at += kExactEntry) {
    uint32_t column;
    std::memcpy(&column, exact + at, 4);
    if (column < 1 || column > static_cast<uint32_t>(layout_.columnCount()) ||
        !layout_.numeric(static_cast<int32_t>(column))) {
      *fault = "the exact numbers of a row name column " + std::to_string(column) +
               ", which is not a numeric column";
      return false;
    }
    std::memcpy(image + layout_.offset(static_cast<int32_t>(column)), exact + at + 4, 8);
  }
  return true;
}

}  // namespace qor::host::sqlite
