/*
 * Maps columns to byte ranges of a record image and moves values in and out of them. The
 * constructor fixes the offsets that all the other methods use; column numbers are 1-based and not
 * checked.
 */
#include "host/storage/record_image.h"

#include <cstring>

namespace qor::host {

RecordLayout::RecordLayout(const std::vector<ColumnSpec>& columns) {
  for (const ColumnSpec& column : columns) {
    // Columns are packed without padding: lengths 8, 5 and 8 give offsets 0, 8 and 13 and a record
    // of 21 bytes.
    offsets_.push_back(recordLength_);
    lengths_.push_back(column.length);
    types_.push_back(column.type);
    recordLength_ += column.length;
  }
}

std::vector<uint8_t> RecordLayout::defaultImage(double missing) const {
  std::vector<uint8_t> image(static_cast<size_t>(recordLength_), ' ');
  for (int32_t c = 1; c <= columnCount(); ++c) {
    if (numeric(c)) std::memcpy(image.data() + offset(c), &missing, sizeof missing);
  }
  return image;
}

double RecordLayout::number(const uint8_t* image, int32_t column) const {
  double value;
  // A packed double may sit at an unaligned offset, so it is copied out rather than read through a
  // cast pointer.
  std::memcpy(&value, image + offset(column), sizeof value);
  return value;
}

std::string_view RecordLayout::text(const uint8_t* image, int32_t column) const {
  std::string_view cell(reinterpret_cast<const char*>(image) + offset(column),
                        static_cast<size_t>(length(column)));
  size_t end = cell.find_last_not_of(' ');
  // An all-blank cell has no last non-blank character and comes back empty.
  return end == std::string_view::npos ? std::string_view() : cell.substr(0, end + 1);
}

Value RecordLayout::value(const uint8_t* image, int32_t column) const {
  if (numeric(column)) return number(image, column);
  return std::string(text(image, column));
}

bool RecordLayout::encode(const Value& value, int32_t column, uint8_t* image) const {
  uint8_t* at = image + offset(column);
  if (numeric(column)) {
    const double* number = std::get_if<double>(&value);
    if (number == nullptr) return false;
    std::memcpy(at, number, sizeof *number);
    return true;
  }
  const std::string* text = std::get_if<std::string>(&value);
  // Refused before any byte is written, so the image is unchanged on false.
  if (text == nullptr || static_cast<int32_t>(text->size()) > length(column)) return false;
  // Blanking the whole cell first removes the tail of a longer earlier text.
  std::memset(at, ' ', static_cast<size_t>(length(column)));
  std::memcpy(at, text->data(), text->size());
  return true;
}

}  // namespace qor::host
