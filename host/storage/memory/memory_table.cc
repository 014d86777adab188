/*
 * Stores a table's definition and its records, each a fixed-length image with a live flag. Record
 * numbers are 1-based positions in records_ and stay fixed, because removal only clears the flag.
 * The cursors read through isLive and image, and the lock objects opened here share one lock
 * table.
 */
#include "host/storage/memory/memory_table.h"

#include <cstring>

#include "host/storage/memory/memory_cursor.h"

namespace qor::host {

namespace {

Status noRecord(int32_t number) {
  return Status::error(kRawNoRecord, "record " + std::to_string(number) + " is not live");
}

}  // namespace

// The layout is built from spec_, since the parameter has been moved from by then; this relies on
// spec_ being declared before layout_.
MemoryTable::MemoryTable(TableSpec spec, uint32_t stamp)
    : spec_(std::move(spec)), stamp_(stamp), layout_(spec_.columns) {}

std::unique_ptr<StorageCursor> MemoryTable::openCursor() {
  return std::make_unique<MemoryCursor>(*this);
}

std::unique_ptr<HandleLocks> MemoryTable::openLocks() {
  return std::make_unique<MemoryHandleLocks>(locks_);
}

bool MemoryTable::isLive(int32_t number) const {
  return number >= 1 && number <= physicalCount_ && records_[number - 1].live;
}

Status MemoryTable::append(const uint8_t* image, int32_t* number) {
  // The caller's image must hold at least recordLength() bytes; they are copied.
  const uint8_t* end = image + layout_.recordLength();
  records_.push_back(Record{std::vector<uint8_t>(image, end), true});
  ++logicalCount_;
  *number = ++physicalCount_;
  return Status();
}

Status MemoryTable::rewrite(int32_t number, const uint8_t* image) {
  if (!isLive(number)) return noRecord(number);
  std::memcpy(records_[number - 1].image.data(), image,
              static_cast<size_t>(layout_.recordLength()));
  return Status();
}

Status MemoryTable::remove(int32_t number) {
  if (!isLive(number)) return noRecord(number);
  // The slot stays, so later records keep their numbers: removing record 2 of 3 leaves a physical
  // count of 3 and a logical count of 2.
  records_[number - 1].live = false;
  --logicalCount_;
  return Status();
}

Status MemoryTable::setLabel(const std::string& label) {
  spec_.label = label;
  return Status();
}

Status MemoryTable::setType(const std::string& type) {
  spec_.type = type;
  return Status();
}

Status MemoryTable::setDateModified(double seconds) {
  spec_.dateModified = seconds;
  return Status();
}

Status MemoryTable::setColumn(int32_t column, const ColumnSpec& spec) {
  if (column < 1 || column > static_cast<int32_t>(spec_.columns.size())) {
    return Status::error(kRawBadArgument, "no column " + std::to_string(column));
  }
  ColumnSpec& kept = spec_.columns[column - 1];
  // The layout and every stored image depend on type and length, so only the column's other
  // attributes may change.
  if (spec.type != kept.type || spec.length != kept.length) {
    return Status::error(kRawBadArgument, "a column's type and length cannot change");
  }
  kept = spec;
  return Status();
}

Status MemoryTable::setColumns(const std::vector<ColumnSpec>& columns) {
  // The physical count includes deleted records, so a table that ever had a record is refused even
  // when none is live.
  if (!spec_.columns.empty() || physicalCount_ > 0) {
    return Status::error(kRawBadArgument, "the table has columns or records already");
  }
  spec_.columns = columns;
  layout_ = RecordLayout(spec_.columns);
  return Status();
}

}  // namespace qor::host
