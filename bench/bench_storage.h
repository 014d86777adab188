#pragma once
// Where this benchmark process's host keeps its tables. The module keeps one
// host block, so a process has one bench host and one storage: qor_bench
// measures over memory in its own process and over SQLite files in a second
// run of itself (sqlite_run.h), told apart by QOR_BENCH_STORAGE.
#include <string>

namespace qor::bench {

enum class BenchStorage { kMemory, kSqlite };

// The variable that picks the storage: "sqlite" or "memory".
constexpr const char* kBenchStorageVariable = "QOR_BENCH_STORAGE";

// The storage QOR_BENCH_STORAGE names; memory when it is unset. Aborts with a
// message when it names neither.
BenchStorage benchStorage();
// Whether QOR_BENCH_STORAGE is set: when it is not, the memory run starts the
// SQLite run after it.
bool benchStorageChosen();

// Over SQLite: the directory of the library files, made on first use under
// /dev/shm where there is one (the references' databases are in memory or in
// the same directory, and the ratios are the code's cost, not the disk's) and
// removed when the process ends.
const std::string& benchRoot();

// The library the benchmarks' tables live in: WORK over memory; over SQLite
// BENCH, a file under benchRoot() kept as a user's library is (WAL,
// synchronous=NORMAL), not WORK's temporary file, which never syncs.
std::string benchLibrary();
// Over SQLite, the file of benchLibrary().
std::string benchLibraryFile();

}  // namespace qor::bench
