/*
 * Takes, tests and gives up one handle's locks on a table: the open lock and at most one record
 * lock. LockFile::change() reports the mode held through its second argument, apart from its
 * status, so an OK status can still mean a refusal; holdOpen() and lockRecord() compare the mode
 * and turn a refusal into an engine code.
 */
#include "host/storage/sqlite/sqlite_handle_locks.h"

#include "host/storage/engine_codes.h"

namespace qor::host::sqlite {

SqliteHandleLocks::SqliteHandleLocks(const std::string& lockPath, int64_t tableId)
    : base_(lockBase(tableId)) {
  // The constructor cannot return a Status, so the outcome is kept and checked before file_ is
  // used.
  openFailure_ = LockFile::open(lockPath, &file_);
}

SqliteHandleLocks::~SqliteHandleLocks() {
  // Closing the file drops every lock too; Windows may take its time over
  // that, so they are given up here first.
  if (file_ == nullptr) return;
  unlockRecord();
  file_->change(base_, &open_, LockMode::kNone);
}

Status SqliteHandleLocks::holdOpen(bool exclusive) {
  if (!openFailure_.ok()) return openFailure_;
  LockMode wanted = exclusive ? LockMode::kExclusive : LockMode::kShared;
  if (Status status = file_->change(base_, &open_, wanted); !status.ok()) return status;
  if (open_ != wanted) {
    return Status::error(kRawTableInUse, exclusive ? "another handle has the table open"
                                                   : "another handle has the table exclusively");
  }
  return Status();
}

Status SqliteHandleLocks::lockRecord(int32_t number) {
  if (!openFailure_.ok()) return openFailure_;
  // Number 0 would hit the open lock's byte. For table 3, base_ is 12884901888 and record 5 locks
  // byte 12884901893.
  if (number < 1) return Status::error(kRawBadArgument, "record numbers start at 1");
  // Locking the held record again succeeds without being counted: one unlockRecord() gives it up.
  if (number == record_) return Status();
  LockMode held = LockMode::kNone;
  if (Status status = file_->change(base_ + static_cast<uint32_t>(number), &held, LockMode::kExclusive);
      !status.ok()) {
    return status;
  }
  if (held != LockMode::kExclusive) {
    return Status::error(kRawRecordLocked,
                         "another handle has record " + std::to_string(number) + " locked");
  }
  // The new lock first, then the old one goes: a refusal changes nothing.
  unlockRecord();
  record_ = number;
  return Status();
}

Status SqliteHandleLocks::checkRecord(int32_t number) {
  if (!openFailure_.ok()) return openFailure_;
  if (number < 1) return Status::error(kRawBadArgument, "record numbers start at 1");
  // The handle's own lock does not stand in its way, so its record passes without a probe.
  if (number == record_) return Status();
  bool free = false;
  if (Status status = file_->probe(base_ + static_cast<uint32_t>(number), &free); !status.ok()) {
    return status;
  }
  if (!free) {
    return Status::error(kRawRecordLocked,
                         "another handle has record " + std::to_string(number) + " locked");
  }
  return Status();
}

void SqliteHandleLocks::unlockRecord() {
  if (record_ == 0 || file_ == nullptr) return;
  LockMode held = LockMode::kExclusive;
  file_->change(base_ + static_cast<uint32_t>(record_), &held, LockMode::kNone);
  record_ = 0;
}

}  // namespace qor::host::sqlite
