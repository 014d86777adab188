#pragma once
// A record as the engine and every backend pass it: fixed-length bytes laid
// out column after column in table order, a numeric column as its 8-byte
// double (every bit pattern kept: missing values are NaNs that carry a code),
// a character column as exactly its length in bytes, blank-padded.
#include <cstdint>
#include <string_view>
#include <vector>

#include "host/storage/table_definition.h"

namespace qor::host {

class RecordLayout {
 public:
  RecordLayout() = default;
  explicit RecordLayout(const std::vector<ColumnSpec>& columns);

  int32_t columnCount() const { return static_cast<int32_t>(offsets_.size()); }
  // Where the 1-based column starts, and how many bytes it takes.
  int32_t offset(int32_t column) const { return offsets_[column - 1]; }
  int32_t length(int32_t column) const { return lengths_[column - 1]; }
  bool numeric(int32_t column) const { return types_[column - 1] == kNumericColumn; }
  int32_t recordLength() const { return recordLength_; }

  // An image of blanks with `missing` in every numeric column.
  std::vector<uint8_t> defaultImage(double missing) const;
  // A numeric column's value, and a character column's text without its
  // trailing blanks.
  double number(const uint8_t* image, int32_t column) const;
  std::string_view text(const uint8_t* image, int32_t column) const;
  // The cell as a Value (texts without trailing blanks).
  Value value(const uint8_t* image, int32_t column) const;
  // Writes a value into its column; false when its type or length does not suit.
  bool encode(const Value& value, int32_t column, uint8_t* image) const;

 private:
  std::vector<int32_t> offsets_;
  std::vector<int32_t> lengths_;
  std::vector<uint8_t> types_;
  int32_t recordLength_ = 0;
};

}  // namespace qor::host
