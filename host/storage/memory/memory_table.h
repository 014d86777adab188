#pragma once
// A table kept in memory: its definition, its records as images with a live flag,
// and the lock table its handles share.
#include <cstdint>
#include <memory>
#include <vector>

#include "host/storage/memory/memory_locks.h"
#include "host/storage/record_image.h"
#include "host/storage/storage.h"

namespace qor::host {

class MemoryTable : public TableStorage {
 public:
  // The table's definition must have no fault (see tableFault).
  MemoryTable(TableSpec spec, uint32_t stamp);

  const TableSpec& spec() const override { return spec_; }
  uint32_t stamp() const override { return stamp_; }
  int32_t physicalCount() const override { return physicalCount_; }
  int32_t logicalCount() const override { return logicalCount_; }
  const int32_t* physicalCountCell() const override { return &physicalCount_; }

  std::unique_ptr<StorageCursor> openCursor() override;
  std::unique_ptr<HandleLocks> openLocks() override;

  Status append(const uint8_t* image, int32_t* number) override;
  Status rewrite(int32_t number, const uint8_t* image) override;
  Status remove(int32_t number) override;

  Status setLabel(const std::string& label) override;
  Status setType(const std::string& type) override;
  Status setDateModified(double seconds) override;
  Status setColumn(int32_t column, const ColumnSpec& spec) override;
  Status setColumns(const std::vector<ColumnSpec>& columns) override;

  // The cursor's view: whether a record (1..physicalCount()) is live, and its image.
  bool isLive(int32_t number) const;
  const uint8_t* image(int32_t number) const { return records_[number - 1].image.data(); }
  int32_t recordLength() const { return layout_.recordLength(); }

 private:
  struct Record {
    std::vector<uint8_t> image;
    bool live;
  };
  TableSpec spec_;
  uint32_t stamp_;
  RecordLayout layout_;
  std::vector<Record> records_;
  int32_t physicalCount_ = 0;
  int32_t logicalCount_ = 0;
  std::shared_ptr<MemoryLockTable> locks_ = std::make_shared<MemoryLockTable>();
};

}  // namespace qor::host
