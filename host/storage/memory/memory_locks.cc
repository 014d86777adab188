/*
 * Keeps the open and record locks of one in-memory table among its handles. The handles share one
 * lock table and enter themselves in it by address, under its mutex. Conflicts are answered at
 * once with an error, never waited for. A handle holds at most one record lock, and locked_ is 0
 * when it has none.
 */
#include "host/storage/memory/memory_locks.h"

namespace qor::host {

// The entries are raw pointers to this handle, so they must leave the shared table before the
// handle dies.
MemoryHandleLocks::~MemoryHandleLocks() {
  std::lock_guard<std::mutex> hold(table_->mutex);
  table_->shared.erase(this);
  if (table_->exclusive == this) table_->exclusive = nullptr;
  if (locked_ != 0) table_->records.erase(locked_);
}

Status MemoryHandleLocks::holdOpen(bool exclusive) {
  std::lock_guard<std::mutex> hold(table_->mutex);
  MemoryLockTable& table = *table_;
  if (table.exclusive != nullptr && table.exclusive != this) {
    return Status::error(kRawTableInUse, "another handle has the table exclusively");
  }
  if (exclusive) {
    // The handle's own shared entry does not count against it: a sole shared holder can move to
    // exclusive.
    bool othersOpen = table.shared.size() > (table.shared.count(this) != 0 ? 1u : 0u);
    if (othersOpen) return Status::error(kRawTableInUse, "another handle has the table open");
    table.shared.erase(this);
    table.exclusive = this;
  } else {
    if (table.exclusive == this) table.exclusive = nullptr;
    table.shared.insert(this);
  }
  return Status();
}

Status MemoryHandleLocks::lockRecord(int32_t number) {
  std::lock_guard<std::mutex> hold(table_->mutex);
  // emplace leaves an existing entry alone and returns it, so locking a record this handle already
  // holds succeeds.
  auto [held, taken] = table_->records.emplace(number, this);
  if (!taken && held->second != this) {
    return Status::error(kRawRecordLocked,
                         "record " + std::to_string(number) + " is locked by another handle");
  }
  // The old lock goes only after the new one is won; a refused request leaves it held.
  if (locked_ != 0 && locked_ != number) table_->records.erase(locked_);
  locked_ = number;
  return Status();
}

Status MemoryHandleLocks::checkRecord(int32_t number) {
  std::lock_guard<std::mutex> hold(table_->mutex);
  auto held = table_->records.find(number);
  if (held != table_->records.end() && held->second != this) {
    return Status::error(kRawRecordLocked,
                         "record " + std::to_string(number) + " is locked by another handle");
  }
  return Status();
}

void MemoryHandleLocks::unlockRecord() {
  if (locked_ == 0) return;
  std::lock_guard<std::mutex> hold(table_->mutex);
  table_->records.erase(locked_);
  locked_ = 0;
}

}  // namespace qor::host
