#pragma once
// The storage a test's host keeps its tables in: memory, unless the
// environment variable QOR_TEST_STORAGE is "sqlite", which gives SQLite files
// in a fresh directory removed when the TestStorage is destroyed. CTest runs
// the DataSet's suites once more that way.
#include <memory>
#include <string>

#include "host/storage/storage.h"

namespace qor::test {

class TestStorage {
 public:
  TestStorage();
  ~TestStorage();
  TestStorage(const TestStorage&) = delete;
  TestStorage& operator=(const TestStorage&) = delete;

  // The storage for the host (once).
  std::unique_ptr<host::Storage> take() { return std::move(storage_); }
  // "memory" or "sqlite".
  const std::string& kind() const { return kind_; }

 private:
  std::string kind_;
  std::string directory_;
  std::unique_ptr<host::Storage> storage_;
};

}  // namespace qor::test
