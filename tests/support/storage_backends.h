#pragma once
// Every storage backend the conformance suite runs over: a name, and a
// factory that makes the backend's storage over a directory of the test's
// own. A backend that cannot run here says why, and its tests skip.
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "host/storage/storage.h"

namespace qor::test {

struct StorageBackend {
  std::string name;
  // A storage keeping whatever it keeps in `directory` (which exists).
  std::function<std::unique_ptr<host::Storage>(const std::string& directory)> make;
  // True when a storage made again over the same directory finds what the
  // one before it kept, as after a restart.
  bool persists = false;
  // Why the backend cannot run here; empty when it can.
  std::string unavailable{};
};

const std::vector<StorageBackend>& storageBackends();
// A directory in memory (/dev/shm) where the system has one, for tests that
// make many files and sync none of them to keep: the temporary directory
// otherwise.
std::string memoryBackedDirectory();
// GoogleTest prints a backend by its name.
void PrintTo(const StorageBackend& backend, std::ostream* out);

// A directory of its own under the system's temporary directory, removed
// with everything in it when this goes.
class TemporaryDirectory {
 public:
  // Under the system's temporary directory, or under `base`.
  TemporaryDirectory();
  explicit TemporaryDirectory(const std::string& base);
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  ~TemporaryDirectory();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// One backend's storage over a fresh temporary directory.
class StorageUnderTest {
 public:
  explicit StorageUnderTest(const StorageBackend& backend);
  host::Storage& storage() { return *storage_; }
  const std::string& directory() const { return directory_.path(); }
  // The storage goes and a new one is made over the same directory, as when
  // the host restarts. Tables taken from the old one must be let go first.
  void reopen();

 private:
  const StorageBackend& backend_;
  TemporaryDirectory directory_;
  std::unique_ptr<host::Storage> storage_;
};

}  // namespace qor::test
