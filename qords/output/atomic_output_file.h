#pragma once
// A file written whole or not at all: the text goes to a new file beside the
// target, reaches the disk, and only then replaces the target in one rename.
// A write that fails on the way (or an object destroyed before commit())
// removes the new file, leaving the target as it was, or absent.
#include <cstdio>
#include <string>

namespace qor::qords {

class AtomicOutputFile {
 public:
  // Makes the new file beside `target`; throws a system error (exit 3)
  // naming the target when it cannot.
  explicit AtomicOutputFile(std::string target);
  // Removes the new file unless it was committed.
  ~AtomicOutputFile();
  AtomicOutputFile(const AtomicOutputFile&) = delete;
  AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;

  // Where to write.
  std::FILE* stream() const { return stream_; }
  // Flushes the new file to the disk and renames it over the target; throws
  // a system error naming the target when a step fails (the new file is
  // removed then).
  void commit();

 private:
  // Closes and removes the new file; the error to throw after that.
  [[noreturn]] void fail(const std::string& step, int error);

  std::string target_;
  std::string temporary_;
  std::FILE* stream_ = nullptr;
};

}  // namespace qor::qords
