/*
 * Settles once, from an environment variable, whether tables live in memory or in SQLite files,
 * and aborts on an unknown value. The library name follows that choice. The first request for the
 * root path makes a randomly named directory, which a static object owns and deletes at exit.
 */
#include "bench/bench_storage.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string_view>
#include <system_error>

#include "host/storage/sqlite/library_names.h"

namespace qor::bench {

namespace fs = std::filesystem;

namespace {

// A directory of this process's own, removed at exit with whatever the
// host and the references left in it.
struct RootDirectory {
  fs::path path;
  RootDirectory() {
    std::error_code error;
    fs::path base = fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::random_device random;
    // create_directory answers false without an error when the directory already exists, so
    // another number is drawn; a real error ends the loop.
    do path = base / ("qor-bench-" + std::to_string(random()));
    while (!fs::create_directory(path, error) && !error);
    if (error) {
      std::fprintf(stderr, "qor_bench: cannot make a directory under %s: %s\n", base.c_str(),
                   error.message().c_str());
      std::abort();
    }
  }
  ~RootDirectory() {
    // The error-code overload keeps a failed removal from throwing out of a destructor.
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

constexpr const char* kSqliteLibrary = "BENCH";

}  // namespace

BenchStorage benchStorage() {
  static const BenchStorage chosen = [] {
    const char* value = std::getenv(kBenchStorageVariable);
    if (value == nullptr || *value == '\0' || std::string_view(value) == "memory") {
      return BenchStorage::kMemory;
    }
    if (std::string_view(value) == "sqlite") return BenchStorage::kSqlite;
    std::fprintf(stderr, "qor_bench: %s is '%s', not memory or sqlite\n", kBenchStorageVariable, value);
    std::abort();
  }();
  return chosen;
}

bool benchStorageChosen() {
  const char* value = std::getenv(kBenchStorageVariable);
  return value != nullptr && *value != '\0';
}

const std::string& benchRoot() {
  // A host constructed from this path completes after root, so at exit it is destroyed before the
  // directory is removed.
  static const RootDirectory root;
  static const std::string path = root.path.string();
  return path;
}

std::string benchLibrary() {
  return benchStorage() == BenchStorage::kSqlite ? kSqliteLibrary : "WORK";
}

std::string benchLibraryFile() {
  return (fs::path(benchRoot()) / host::sqlite::libraryFileName(kSqliteLibrary)).string();
}

}  // namespace qor::bench
