// Linux: open file description locks (F_OFD_SETLK). Plain POSIX record locks
// belong to the process, so two handles of one process would never conflict,
// and closing any descriptor of the file would drop every lock on it.
#ifndef _WIN32

// Lock offsets reach past 2^32: the 32-bit build needs the 64-bit struct flock.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "host/storage/engine_codes.h"
#include "host/storage/sqlite/lock_file.h"

static_assert(sizeof(off_t) == 8, "lock offsets need a 64-bit off_t");

namespace qor::host::sqlite {

namespace {

Status systemFailure(const std::string& path, const char* doing, int error) {
  int32_t code = error == EBADF ? kRawStorageReadOnly : kRawStorageFailed;
  return Status::error(code, path + ": " + doing + ": " + std::strerror(error));
}

class PosixLockFile final : public LockFile {
 public:
  PosixLockFile(int descriptor, std::string path) : descriptor_(descriptor), path_(std::move(path)) {}
  ~PosixLockFile() override { ::close(descriptor_); }

  Status change(uint64_t offset, LockMode* held, LockMode wanted) override {
    if (*held == wanted) return Status();
    struct flock lock;
    std::memset(&lock, 0, sizeof lock);
    lock.l_type = wanted == LockMode::kNone     ? F_UNLCK
                  : wanted == LockMode::kShared ? F_RDLCK
                                                : F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(offset);
    lock.l_len = 1;
    // A shared lock becomes exclusive (or back) in place: when the change is
    // refused the lock held before stays.
    int result;
    do {
      result = ::fcntl(descriptor_, F_OFD_SETLK, &lock);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
      *held = wanted;
      return Status();
    }
    if (errno == EAGAIN || errno == EACCES) return Status();
    // A write lock through a descriptor opened read-only: EBADF.
    return systemFailure(path_, "locking", errno);
  }

  Status probe(uint64_t offset, bool* free) override {
    struct flock lock;
    std::memset(&lock, 0, sizeof lock);
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(offset);
    lock.l_len = 1;
    // One system call, where taking the lock and giving it up are two; the
    // description's own locks never conflict with it.
    int result;
    do {
      result = ::fcntl(descriptor_, F_OFD_GETLK, &lock);
    } while (result != 0 && errno == EINTR);
    if (result != 0) return systemFailure(path_, "testing a lock", errno);
    *free = lock.l_type == F_UNLCK;
    return Status();
  }

 private:
  int descriptor_;
  std::string path_;
};

}  // namespace

Status LockFile::open(const std::string& path, std::unique_ptr<LockFile>* file) {
  int descriptor;
  do {
    descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (descriptor < 0) return systemFailure(path, "opening the lock file", errno);
  *file = std::make_unique<PosixLockFile>(descriptor, path);
  return Status();
}

}  // namespace qor::host::sqlite

#endif  // _WIN32
