#pragma once
// The SQLite run. The module keeps one host block, so one process measures
// one storage: qor_bench measures over memory in its own process, then (when
// QOR_BENCH_STORAGE is unset) runs itself again with QOR_BENCH_STORAGE=sqlite
// and the same arguments. That run's host keeps its tables in SQLite files;
// it measures only the benchmarks and ratios added here and prints its own
// table and ratios after the memory run's.
#include <string>
#include <vector>

namespace qor::bench {

// For a bench file's static initialization: `registration` registers the
// file's benchmarks (benchmark::RegisterBenchmark) and ratios for the SQLite
// run, and is called only in that run. Returns true.
bool addToSqliteRun(void (*registration)());

// In the SQLite run: the benchmarks and ratios registered at static
// initialization (the memory run's) give way to those added above.
void enterSqliteRun();

// Runs this program again over SQLite with the arguments it was given (a
// --benchmark_out file gets ".sqlite" after its name, so that the two runs
// do not write one file); its exit status.
int runOverSqlite(const std::vector<std::string>& arguments);

}  // namespace qor::bench
