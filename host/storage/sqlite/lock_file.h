#pragma once
// Byte-range locks on a lock file, through one open file description (on
// Windows, one HANDLE) each: locks taken through one LockFile conflict with
// those of every other, in this process or another, and the system drops
// them when the LockFile closes or its process dies. Linux and Windows each
// implement this in a file of their own (lock_file_posix.cc,
// lock_file_windows.cc).
#include <cstdint>
#include <memory>
#include <string>

#include "host/storage/status.h"

namespace qor::host::sqlite {

enum class LockMode : uint8_t { kNone, kShared, kExclusive };

class LockFile {
 public:
  // Opens the lock file at `path`, making it when missing; read-only (shared
  // locks only) when it cannot be written.
  static Status open(const std::string& path, std::unique_ptr<LockFile>* file);
  virtual ~LockFile() = default;

  // Moves this file's lock on the byte at `offset` from *held to `wanted`
  // without waiting, and leaves in *held what is held afterwards: `wanted`,
  // or, when another file's lock conflicts, the lock held before (Windows
  // cannot change a lock in place and may lose it then: kNone).
  virtual Status change(uint64_t offset, LockMode* held, LockMode wanted) = 0;
  // Whether this file could lock the byte at `offset` exclusively: *free is
  // false while another file holds a lock on it. Takes no lock; a lock of
  // this file's own on the byte may be taken for one (Windows), so callers
  // do not probe a byte they hold.
  virtual Status probe(uint64_t offset, bool* free) = 0;
};

}  // namespace qor::host::sqlite
