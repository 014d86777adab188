/*
 * Output goes to a separately named file next to the target, which takes the target's name at the
 * end of commit(). The constructor makes that file, the caller writes through stream(), and
 * commit() flushes, closes and renames it. A non-null stream_ means a stream still to be closed, a
 * non-empty temporary_ a file still to be removed. The destructor goes by these two members, so
 * commit() and fail() clear each one once its duty is done.
 */
#include "qords/output/atomic_output_file.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "qords/client/command_error.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace qor::qords {

namespace {

#ifdef _WIN32
int processNumber() { return _getpid(); }
// A new file, made only when no file has the name; its stream or null (errno set).
std::FILE* createNew(const std::string& path) {
  // The exclusive flag makes the open fail with EEXIST when the name is taken; the constructor's
  // loop relies on that to try the next number.
  int handle = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                     _S_IREAD | _S_IWRITE);
  if (handle < 0) return nullptr;
  std::FILE* stream = _fdopen(handle, "wb");
  if (stream == nullptr) _close(handle);
  return stream;
}
bool flushToDisk(std::FILE* stream) { return _commit(_fileno(stream)) == 0; }
bool replaceFile(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}
#else
int processNumber() { return static_cast<int>(getpid()); }
std::FILE* createNew(const std::string& path) {
  int handle = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (handle < 0) return nullptr;
  std::FILE* stream = ::fdopen(handle, "wb");
  if (stream == nullptr) ::close(handle);
  return stream;
}
bool flushToDisk(std::FILE* stream) { return ::fsync(fileno(stream)) == 0; }
bool replaceFile(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}
#endif

CommandError cannotWrite(const std::string& target, const std::string& step, int error) {
  std::string message = "cannot write " + target + ": " + step;
  if (error != 0) message += " (" + std::string(std::strerror(error)) + ")";
  return systemError(message);
}

}  // namespace

AtomicOutputFile::AtomicOutputFile(std::string target) : target_(std::move(target)) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    // For target "out.csv" in process 4711 the first name tried is "out.csv.writing-4711-0", the
    // next "out.csv.writing-4711-1".
    temporary_ = target_ + ".writing-" + std::to_string(processNumber()) + "-" +
                 std::to_string(attempt);
    stream_ = createNew(temporary_);
    if (stream_ != nullptr) return;
    // Another number helps only against a taken name; an error such as a missing directory would
    // come back each time.
    if (errno != EEXIST) break;
  }
  int error = errno;
  temporary_.clear();
  throw cannotWrite(target_, "no file could be made beside it", error);
}

AtomicOutputFile::~AtomicOutputFile() {
  if (stream_ != nullptr) std::fclose(stream_);
  if (!temporary_.empty()) std::remove(temporary_.c_str());
}

// The error is passed in as a number because fclose and remove may change errno before the message
// is made.
void AtomicOutputFile::fail(const std::string& step, int error) {
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  std::remove(temporary_.c_str());
  temporary_.clear();
  throw cannotWrite(target_, step, error);
}

void AtomicOutputFile::commit() {
  // ferror catches a write that failed earlier without anyone looking.
  if (std::fflush(stream_) != 0) fail("writing failed", errno);
  // An earlier failure has left no errno that belongs to it, so 0 keeps the reason out of the
  // message.
  if (std::ferror(stream_)) fail("writing failed", 0);
  // fsync sees only what the C library has handed over, hence the fflush before it.
  if (!flushToDisk(stream_)) fail("flushing to the disk failed", errno);
  std::FILE* stream = stream_;
  // fclose ends the stream even when it fails; with stream_ cleared first, fail() does not close
  // it again.
  stream_ = nullptr;
  if (std::fclose(stream) != 0) fail("closing failed", errno);
  if (!replaceFile(temporary_, target_)) fail("the file could not be replaced", errno);
  temporary_.clear();
}

}  // namespace qor::qords
