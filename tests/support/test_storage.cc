/*
 * Picks the storage from an environment variable and, for SQLite, makes a directory that lives as
 * long as the TestStorage. The storage leaves through take() while the directory stays with this
 * object, so the taker must let the storage go first.
 */
#include "tests/support/test_storage.h"

#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "host/storage/memory/memory_storage.h"
#include "host/storage/sqlite/sqlite_storage.h"

namespace qor::test {

namespace {

std::string freshDirectory() {
  std::random_device random;
  std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path path = base / ("qor-test-" + std::to_string(random()));
    if (std::filesystem::create_directory(path)) return path.string();
  }
  throw std::runtime_error("no fresh directory for the test's tables");
}

}  // namespace

TestStorage::TestStorage() {
  const char* chosen = std::getenv("QOR_TEST_STORAGE");
  // Unset and empty both mean memory; other unknown words throw rather than quietly testing the
  // wrong storage.
  kind_ = chosen != nullptr && *chosen != '\0' ? chosen : "memory";
  if (kind_ == "sqlite") {
    directory_ = freshDirectory();
    storage_ = std::make_unique<host::SqliteStorage>(directory_);
  } else if (kind_ == "memory") {
    storage_ = std::make_unique<host::MemoryStorage>();
  } else {
    throw std::invalid_argument("QOR_TEST_STORAGE is " + kind_ + ", not memory or sqlite");
  }
}

TestStorage::~TestStorage() {
  // Only a storage that was not taken is still here.
  storage_.reset();
  if (!directory_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
}

}  // namespace qor::test
