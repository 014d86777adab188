#pragma once
// One handle's locks on one table: bytes of the library's lock file
// (<file>.locks) locked through the handle's own LockFile. A table's bytes
// start at its catalog id << 32: byte 0 is the open lock (shared while the
// handle has the table open, exclusive for exclusive access), byte n the
// lock of record n.
#include <cstdint>
#include <memory>
#include <string>

#include "host/storage/sqlite/lock_file.h"
#include "host/storage/storage.h"

namespace qor::host::sqlite {

// The first byte of a table's locks.
inline uint64_t lockBase(int64_t tableId) { return static_cast<uint64_t>(tableId) << 32; }

class SqliteHandleLocks final : public HandleLocks {
 public:
  // Opens the lock file; when that fails, every lock answers why.
  SqliteHandleLocks(const std::string& lockPath, int64_t tableId);
  ~SqliteHandleLocks() override;

  Status holdOpen(bool exclusive) override;
  Status lockRecord(int32_t number) override;
  void unlockRecord() override;
  Status checkRecord(int32_t number) override;
  int32_t lockedRecord() const override { return record_; }

 private:
  std::unique_ptr<LockFile> file_;
  Status openFailure_;
  uint64_t base_;
  LockMode open_ = LockMode::kNone;
  int32_t record_ = 0;
};

}  // namespace qor::host::sqlite
