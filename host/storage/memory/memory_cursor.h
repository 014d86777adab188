#pragma once
// Moves over a MemoryTable: a walk over its records, skipping deleted ones.
#include "host/storage/memory/memory_table.h"

namespace qor::host {

class MemoryCursor : public StorageCursor {
 public:
  explicit MemoryCursor(const MemoryTable& table) : table_(table) {}

  Status next(int32_t after, int32_t* number, uint8_t* image) override;
  Status previous(int32_t before, int32_t* number, uint8_t* image) override;
  Status read(int32_t number, bool* live, uint8_t* image) override;
  void reset() override {}

 private:
  const MemoryTable& table_;
};

}  // namespace qor::host
