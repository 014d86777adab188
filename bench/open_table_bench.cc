// Init of a DataSet on a table: the read table, read-only, as a client opens
// one to read it. Each DataSet is made and closed outside the timing, so
// the time is init's alone: over memory here, over a SQLite file in the
// SQLite run (where the library's file and connection are already open, as
// in a serving host after its first call).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "bench/bench_host.h"
#include "bench/bench_storage.h"
#include "bench/read_table.h"
#include "bench/sqlite_run.h"
#include "harness/dataset_harness.h"
#include "host/host.h"

namespace qor::bench {
namespace {

void BM_OpenTable(benchmark::State& state) {
  host::Host& host = benchHost();
  makeReadTable();
  static host::HostOwner& owner = host.makeOwner("bench open");
  host::HostContext ctx(host, &owner);
  harness::OpenSpec open;
  open.library = benchLibrary();
  open.member = kReadTable;
  open.readOnly = true;
  for (auto _ : state) {
    state.PauseTiming();
    auto dataset = std::make_unique<harness::DataSetHarness>(owner);
    state.ResumeTiming();
    if (dataset->open(ctx, open) != 0) state.SkipWithError("init failed");
    state.PauseTiming();
    dataset.reset();
    state.ResumeTiming();
  }
}

BENCHMARK(BM_OpenTable)->Unit(benchmark::kMicrosecond);

[[maybe_unused]] const bool kOverSqlite = addToSqliteRun([] {
  benchmark::RegisterBenchmark("BM_OpenTable_OverSqlite", BM_OpenTable)->Unit(benchmark::kMicrosecond);
});

}  // namespace
}  // namespace qor::bench
