/*
 * Walks a memory table's record numbers in either direction, copying out the image of the first
 * live record it meets. The cursor keeps no position: the caller passes in the number it was given
 * last.
 */
#include "host/storage/memory/memory_cursor.h"

#include <algorithm>
#include <cstring>

namespace qor::host {

namespace {

void copyImage(const MemoryTable& table, int32_t number, uint8_t* image) {
  std::memcpy(image, table.image(number), static_cast<size_t>(table.recordLength()));
}

}  // namespace

Status MemoryCursor::next(int32_t after, int32_t* number, uint8_t* image) {
  // Zero or a negative number starts the walk at record 1.
  for (int32_t n = std::max(after, 0) + 1; n <= table_.physicalCount(); ++n) {
    if (table_.isLive(n)) {
      copyImage(table_, n, image);
      *number = n;
      return Status();
    }
  }
  *number = 0;
  return Status();
}

Status MemoryCursor::previous(int32_t before, int32_t* number, uint8_t* image) {
  // A start past the end is clamped: with 5 records, before = 100 begins at 5.
  for (int32_t n = std::min(before - 1, table_.physicalCount()); n >= 1; --n) {
    if (table_.isLive(n)) {
      copyImage(table_, n, image);
      *number = n;
      return Status();
    }
  }
  *number = 0;
  return Status();
}

Status MemoryCursor::read(int32_t number, bool* live, uint8_t* image) {
  if (number < 1 || number > table_.physicalCount()) {
    return Status::error(kRawNoRecord, "no record " + std::to_string(number));
  }
  // A deleted record still has its image, so it is copied too and only *live tells the difference.
  copyImage(table_, number, image);
  *live = table_.isLive(number);
  return Status();
}

}  // namespace qor::host
