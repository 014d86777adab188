// Saving a table file so that an interrupted save never leaves a torn or
// missing file: the text goes to a new file beside the target, reaches the
// disk, and only then replaces the target in one rename.
#include <cerrno>
#include <cstring>
#include <string>

#include "host/table_files/table_file.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qor::host {

namespace {

// A failed step of a save: the reason, with the system's word for it.
[[noreturn]] void cannotSave(const std::string& path, const std::string& what, int error) {
  std::string reason = "cannot save " + path + ": " + what;
  if (error != 0) reason += " (" + std::string(std::strerror(error)) + ")";
  throw TableFileError(0, reason);
}

std::string folderOf(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

#ifdef _WIN32

using NativeFile = HANDLE;
const NativeFile kNoFile = INVALID_HANDLE_VALUE;
int processNumber() { return static_cast<int>(GetCurrentProcessId()); }
// Windows' error codes are not errno values: only the step is named.
int lastError() { return 0; }

NativeFile createNew(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}
bool alreadyThere() { return GetLastError() == ERROR_FILE_EXISTS; }
// Bytes written, or -1.
long writeSome(NativeFile file, const char* bytes, size_t count) {
  DWORD written = 0;
  DWORD chunk = count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
  if (!WriteFile(file, bytes, chunk, &written, nullptr)) return -1;
  return static_cast<long>(written);
}
bool flushToDisk(NativeFile file) { return FlushFileBuffers(file) != 0; }
bool closeFile(NativeFile file) { return CloseHandle(file) != 0; }
bool removeFile(const std::string& path) { return DeleteFileA(path.c_str()) != 0; }
bool replaceFile(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}
// MOVEFILE_WRITE_THROUGH has made the rename durable already.
void flushFolder(const std::string&) {}

#else

using NativeFile = int;
const NativeFile kNoFile = -1;
int processNumber() { return static_cast<int>(getpid()); }
int lastError() { return errno; }

NativeFile createNew(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}
bool alreadyThere() { return errno == EEXIST; }
long writeSome(NativeFile file, const char* bytes, size_t count) {
  ssize_t written;
  do {
    written = ::write(file, bytes, count);
  } while (written < 0 && errno == EINTR);
  return static_cast<long>(written);
}
bool flushToDisk(NativeFile file) { return ::fsync(file) == 0; }
bool closeFile(NativeFile file) { return ::close(file) == 0; }
bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }
bool replaceFile(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}
// The rename itself reaches the disk with its folder; a folder that cannot be
// flushed (some file systems refuse) leaves the save as good as the system makes it.
void flushFolder(const std::string& folder) {
  int handle = ::open(folder.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle < 0) return;
  (void)::fsync(handle);
  (void)::close(handle);
}

#endif

// The new file beside the target, until it replaces the target; removed
// when the save fails on the way.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& target) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      path_ = target + ".saving-" + std::to_string(processNumber()) + "-" +
              std::to_string(attempt);
      file_ = createNew(path_);
      if (file_ != kNoFile) return;
      if (!alreadyThere()) break;
    }
    cannotSave(target, "no temporary file could be made beside it", lastError());
  }
  ~TemporaryFile() {
    if (file_ != kNoFile) (void)closeFile(file_);
    if (!path_.empty()) (void)removeFile(path_);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  NativeFile file() const { return file_; }
  const std::string& path() const { return path_; }
  // Closes the file; false (errno set) when the system reports a failed write.
  bool close() {
    NativeFile file = file_;
    file_ = kNoFile;
    return closeFile(file);
  }
  // The file is the target now: nothing is left to remove.
  void keep() { path_.clear(); }

 private:
  std::string path_;
  NativeFile file_ = kNoFile;
};

}  // namespace

void saveTableFile(const Table& table, const std::string& path) {
  saveTableFile(table, path, SaveFaults{});
}

void saveTableFile(const Table& table, const std::string& path, const SaveFaults& faults) {
  // A table that cannot be written fails here, before any file is touched.
  const std::string text = writeTable(table);
  TemporaryFile temporary(path);
  size_t written = 0;
  while (written < text.size()) {
    size_t count = text.size() - written;
    if (faults.failAfterBytes >= 0) {
      auto allowed = static_cast<size_t>(faults.failAfterBytes);
      if (written >= allowed) cannotSave(path, "writing stopped", ENOSPC);
      if (count > allowed - written) count = allowed - written;
    }
    long made = writeSome(temporary.file(), text.data() + written, count);
    if (made <= 0) cannotSave(path, "writing failed", lastError());
    written += static_cast<size_t>(made);
  }
  if (faults.failFlush || !flushToDisk(temporary.file()))
    cannotSave(path, "flushing to the disk failed", faults.failFlush ? EIO : lastError());
  if (!temporary.close()) cannotSave(path, "closing failed", lastError());
  if (faults.failReplace || !replaceFile(temporary.path(), path))
    cannotSave(path, "the old file could not be replaced", faults.failReplace ? EACCES : lastError());
  temporary.keep();
  flushFolder(folderOf(path));
}

}  // namespace qor::host
