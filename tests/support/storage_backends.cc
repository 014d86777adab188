/*
 * Lists the storages the tests run over and gives a test one of them in a directory of its own.
 * StorageUnderTest makes a TemporaryDirectory first and then calls the backend's factory with its
 * path; reopen() calls the factory again on that same path. Member order matters: the storage is
 * destroyed before the directory is removed.
 */
#include "tests/support/storage_backends.h"

#include <filesystem>
#include <random>
#include <stdexcept>
#include <system_error>

#include "host/storage/memory/memory_storage.h"
#include "host/storage/sqlite/sqlite_storage.h"

namespace qor::test {

namespace fs = std::filesystem;

const std::vector<StorageBackend>& storageBackends() {
  static const std::vector<StorageBackend> backends = [] {
    std::vector<StorageBackend> list;
    list.push_back({"memory", [](const std::string&) -> std::unique_ptr<host::Storage> {
                      return std::make_unique<host::MemoryStorage>();
                    },
                    false});
    list.push_back({"sqlite",
                    [](const std::string& directory) -> std::unique_ptr<host::Storage> {
                      return std::make_unique<host::SqliteStorage>(directory);
                    },
                    true});
    return list;
  }();
  return backends;
}

void PrintTo(const StorageBackend& backend, std::ostream* out) { *out << backend.name; }

std::string memoryBackedDirectory() {
  std::error_code error;
  if (fs::is_directory("/dev/shm", error)) return "/dev/shm";
  return fs::temp_directory_path().string();
}

TemporaryDirectory::TemporaryDirectory() : TemporaryDirectory(fs::temp_directory_path().string()) {}

TemporaryDirectory::TemporaryDirectory(const std::string& directory) {
  std::random_device random;
  fs::path base = directory;
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    fs::path candidate = base / ("qor-storage-" + std::to_string(random()));
    // create_directory gives false when the directory is already there, and the loop draws another
    // number; other errors throw from here.
    if (fs::create_directory(candidate)) path_ = candidate.string();
  }
  if (path_.empty()) throw std::runtime_error("no temporary directory could be made");
}

TemporaryDirectory::~TemporaryDirectory() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

StorageUnderTest::StorageUnderTest(const StorageBackend& backend) : backend_(backend) {
  // A backend without a factory leaves storage_ null, and storage() and reopen() must not be
  // called then.
  if (backend_.make) storage_ = backend_.make(directory_.path());
}

void StorageUnderTest::reopen() {
  // Let go before the factory runs, so that the old and the new storage do not hold the directory
  // at once.
  storage_.reset();
  storage_ = backend_.make(directory_.path());
}

}  // namespace qor::test
