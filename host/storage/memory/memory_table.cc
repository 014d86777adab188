#include "host/storage/memory/memory_table.h"

#include <cstring>
#include <stdexcept>

namespace qor::host {

TableStore::TableStore(TableSpec spec, uint32_t stamp) : spec_(std::move(spec)), stamp_(stamp) {
  layColumns();
}

void TableStore::layColumns() {
  offsets_.clear();
  recordLength_ = 0;
  for (const ColumnSpec& column : spec_.columns) {
    offsets_.push_back(recordLength_);
    recordLength_ += column.length;
  }
}

void TableStore::setColumns(std::vector<ColumnSpec> columns) {
  if (!records_.empty()) throw std::logic_error("columns of a table that has records");
  spec_.columns = std::move(columns);
  layColumns();
}

bool TableStore::isLive(int32_t number) const {
  return number >= 1 && number <= physicalCount_ && records_[number - 1].live;
}

std::vector<uint8_t> TableStore::defaultRecord(double missing) const {
  std::vector<uint8_t> bytes(static_cast<size_t>(recordLength_), ' ');
  for (int32_t c = 1; c <= columnCount(); ++c) {
    if (column(c).type == kNumericColumn) {
      std::memcpy(bytes.data() + columnOffset(c), &missing, sizeof missing);
    }
  }
  return bytes;
}

int32_t TableStore::append(std::vector<uint8_t> bytes) {
  if (static_cast<int32_t>(bytes.size()) != recordLength_) {
    throw std::logic_error("record of the wrong length");
  }
  records_.push_back(Record{std::move(bytes), true});
  ++logicalCount_;
  return ++physicalCount_;
}

void TableStore::remove(int32_t number) {
  if (!isLive(number)) throw std::logic_error("deleting a record that is not live");
  records_[number - 1].live = false;
  --logicalCount_;
}

Value TableStore::value(int32_t number, int32_t columnNumber) const {
  const uint8_t* at = record(number) + columnOffset(columnNumber);
  const ColumnSpec& spec = column(columnNumber);
  if (spec.type == kNumericColumn) {
    double number8;
    std::memcpy(&number8, at, sizeof number8);
    return number8;
  }
  std::string text(reinterpret_cast<const char*>(at), static_cast<size_t>(spec.length));
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

bool TableStore::encode(const Value& value, int32_t columnNumber, uint8_t* bytes) const {
  const ColumnSpec& spec = column(columnNumber);
  uint8_t* at = bytes + columnOffset(columnNumber);
  if (spec.type == kNumericColumn) {
    const double* number = std::get_if<double>(&value);
    if (number == nullptr) return false;
    std::memcpy(at, number, sizeof *number);
    return true;
  }
  const std::string* text = std::get_if<std::string>(&value);
  if (text == nullptr || static_cast<int32_t>(text->size()) > spec.length) return false;
  std::memset(at, ' ', static_cast<size_t>(spec.length));
  std::memcpy(at, text->data(), text->size());
  return true;
}

std::vector<uint8_t> TableStore::bookmark(uint32_t number) const {
  std::vector<uint8_t> bytes(static_cast<size_t>(spec_.bookmarkLength));
  writeBookmark(number, bytes.data());
  return bytes;
}

void TableStore::writeBookmark(uint32_t number, uint8_t* bytes) const {
  for (size_t i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(number >> (8 * i));
  for (size_t i = 4; i < static_cast<size_t>(spec_.bookmarkLength); ++i) {
    bytes[i] = static_cast<uint8_t>(stamp_ >> (8 * (i % 4)));
  }
}

std::optional<uint32_t> TableStore::bookmarkNumber(const uint8_t* bytes) const {
  uint8_t expected[kMaxBookmarkLength];
  writeBookmark(0, expected);
  size_t length = static_cast<size_t>(spec_.bookmarkLength);
  if (std::memcmp(bytes + 4, expected + 4, length - 4) != 0) return std::nullopt;
  uint32_t number = 0;
  for (size_t i = 0; i < 4; ++i) number |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  return number;
}

}  // namespace qor::host
