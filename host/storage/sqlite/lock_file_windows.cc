// Windows: LockFileEx on the LockFile's own HANDLE; locks of two handles
// conflict even within one process.
#ifdef _WIN32

#include <windows.h>

#include <string>
#include <utility>

#include "host/storage/engine_codes.h"
#include "host/storage/sqlite/lock_file.h"

namespace qor::host::sqlite {

namespace {

// Only a denied access gets the read-only code; any other Windows error becomes a plain failure
// with its number in the text.
Status systemFailure(const std::string& path, const char* doing, DWORD error) {
  int32_t code = error == ERROR_ACCESS_DENIED ? kRawStorageReadOnly : kRawStorageFailed;
  return Status::error(code, path + ": " + doing + ": Windows error " + std::to_string(error));
}

// The first call only measures and the second converts. The size is passed explicitly, so no
// terminator is counted; the wstring adds its own for c_str().
std::wstring widePath(const std::string& utf8) {
  int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

class WindowsLockFile final : public LockFile {
 public:
  WindowsLockFile(HANDLE handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  ~WindowsLockFile() override { CloseHandle(handle_); }

  // A refusal returns an OK status, so the caller must look at *held. Example: held shared, wanted
  // exclusive while another handle shares the byte: the shared lock is released, the exclusive one
  // refused, the shared one taken again, and *held reads kShared. If that last step is refused
  // too, *held stays kNone.
  Status change(uint64_t offset, LockMode* held, LockMode wanted) override {
    if (*held == wanted) return Status();
    // Windows cannot change a lock in place: the old one goes first.
    LockMode before = *held;
    if (before != LockMode::kNone) {
      unlock(offset);
      *held = LockMode::kNone;
    }
    if (wanted == LockMode::kNone) return Status();
    bool taken = false;
    // Ends here when the lock was taken or the system failed. After a failure *held is kNone,
    // which is true: the old lock is already gone.
    if (Status status = lock(offset, wanted, &taken); !status.ok() || taken) {
      if (taken) *held = wanted;
      return status;
    }
    // Refused: take back what was held, if no one took it meanwhile.
    if (before != LockMode::kNone) {
      bool retaken = false;
      if (Status status = lock(offset, before, &retaken); !status.ok()) return status;
      if (retaken) *held = before;
    }
    return Status();
  }

  // The trial lock is exclusive, so even a shared lock held through another handle makes the byte
  // count as not free.
  Status probe(uint64_t offset, bool* free) override {
    // Windows has no test of a lock: one taken is given back at once.
    bool taken = false;
    if (Status status = lock(offset, LockMode::kExclusive, &taken); !status.ok()) return status;
    if (taken) unlock(offset);
    *free = taken;
    return Status();
  }

 private:
  Status lock(uint64_t offset, LockMode mode, bool* taken) {
    OVERLAPPED at = {};
    // The 64-bit offset goes in as two halves: 0x100000005 gives Offset 5 and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    // Without this flag LockFileEx would wait for the holder instead of reporting the refusal.
    DWORD flags = LOCKFILE_FAIL_IMMEDIATELY;
    if (mode == LockMode::kExclusive) flags |= LOCKFILE_EXCLUSIVE_LOCK;
    if (LockFileEx(handle_, flags, 0, 1, 0, &at)) {
      *taken = true;
      return Status();
    }
    DWORD error = GetLastError();
    *taken = false;
    // Someone else holds the byte: an answer, not an error, told by *taken being false.
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return Status();
    return systemFailure(path_, "locking", error);
  }

  // The range must be the one lock() took, offset and length 1 alike: Windows does not release
  // part of a locked region.
  void unlock(uint64_t offset) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    UnlockFileEx(handle_, 0, 1, 0, &at);
  }

  HANDLE handle_;
  std::string path_;
};

}  // namespace

Status LockFile::open(const std::string& path, std::unique_ptr<LockFile>* file) {
  std::wstring wide = widePath(path);
  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  // Without write access an existing file is opened for reading, which LockFileEx accepts.
  // OPEN_EXISTING keeps this second try from creating a file.
  if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
    handle = CreateFileW(wide.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (handle == INVALID_HANDLE_VALUE) {
    return systemFailure(path, "opening the lock file", GetLastError());
  }
  *file = std::make_unique<WindowsLockFile>(handle, path);
  return Status();
}

}  // namespace qor::host::sqlite

#endif  // _WIN32
