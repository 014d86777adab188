#pragma once
// The locks of one table kept in memory: which handles have it open (shared
// or one exclusively) and which handle holds each locked record. Locks live
// only in this process, as the tables do.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "host/storage/storage.h"

namespace qor::host {

class MemoryHandleLocks;

struct MemoryLockTable {
  std::mutex mutex;
  std::set<const MemoryHandleLocks*> shared;
  const MemoryHandleLocks* exclusive = nullptr;
  std::map<int32_t, const MemoryHandleLocks*> records;
};

class MemoryHandleLocks : public HandleLocks {
 public:
  explicit MemoryHandleLocks(std::shared_ptr<MemoryLockTable> table) : table_(std::move(table)) {}
  ~MemoryHandleLocks() override;

  Status holdOpen(bool exclusive) override;
  Status lockRecord(int32_t number) override;
  void unlockRecord() override;
  Status checkRecord(int32_t number) override;
  int32_t lockedRecord() const override { return locked_; }

 private:
  std::shared_ptr<MemoryLockTable> table_;
  int32_t locked_ = 0;
};

}  // namespace qor::host
