// Growth: all records of tables of 10,000, 100,000 and 1,000,000 records
// read end to end by one ReadRecords call (key 2, through its gate). The
// time per cell should not grow with the table; the counter peak_per_output
// is the most storage the host's pools held during the read (the sum of the
// pools' peaks above what was live before) per byte of what the read handed
// back (its arrays and texts); held_per_output is what the first read took
// from the system per byte handed back (block headers and size-class
// rounding included).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "3_dataset/bind_keys.h"
#include "3_dataset/read_records.h"
#include "4_binding/method_catalog.h"
#include "bench/bench_host.h"
#include "bench/ratio_reporter.h"
#include "bench/wide_table.h"
#include "harness/dataset_harness.h"
#include "host/host.h"
#include "host/engine/table_engine.h"

namespace qor::bench {
namespace {

struct GrowthBed {
  host::Host& host = benchHost();
  host::HostOwner& owner;
  host::HostContext ctx;
  std::unique_ptr<harness::DataSetHarness> dataset;

  explicit GrowthBed(int32_t records)
      : owner(host.makeOwner("growth " + std::to_string(records))), ctx(host, &owner) {
    std::string member = "GROW" + std::to_string(records);
    makeWideTable(host.engine(), member, records);
    dataset = std::make_unique<harness::DataSetHarness>(owner);
    harness::OpenSpec open;
    open.member = member;
    open.readOnly = true;
    if (dataset->open(ctx, open) != 0) std::abort();
    // The first read takes its storage from the system (page faults and all);
    // later ones find it on the pools' free lists, as a serving host would.
    int64_t held = host.heldBytes();
    int64_t before = host.liveBytes();
    Output first = read(records);
    heldPerOutput = static_cast<double>(host.heldBytes() - held) /
                    static_cast<double>(host.liveBytes() - before);
    release(first);
  }

  struct Output {
    ContextArray *text = nullptr, *numeric = nullptr, *missing = nullptr, *bookmarks = nullptr;
  };

  Output read(int32_t records) {
    Output out;
    int32_t status = 0;
    int32_t rc = dataset->callGate<ReadRecordsMethod>(ctx, kReadFromFirst, kKeyStored, nullptr,
                                                      records, 0, &out.text, &out.numeric,
                                                      &out.missing, &out.bookmarks, &status);
    if (rc != 0 || out.text->firstExtent != records) std::abort();
    return out;
  }

  void release(const Output& out) {
    for (ContextArray* array : {out.text, out.numeric, out.missing, out.bookmarks})
      if (array != nullptr) ctx.release(array);
  }

  // Storage the first read took from the system per byte it handed back.
  double heldPerOutput = 0;

  static GrowthBed& get(int32_t records) {
    static std::map<int32_t, std::unique_ptr<GrowthBed>> beds;
    std::unique_ptr<GrowthBed>& bed = beds[records];
    if (!bed) bed = std::make_unique<GrowthBed>(records);
    return *bed;
  }
};

void BM_ReadAll(benchmark::State& state) {
  const auto records = static_cast<int32_t>(state.range(0));
  GrowthBed& bed = GrowthBed::get(records);
  double peakPerOutput = 0;
  for (auto _ : state) {
    bed.host.resetPeaks();
    int64_t before = bed.host.liveBytes();
    GrowthBed::Output out = bed.read(records);
    int64_t output = bed.host.liveBytes() - before;
    peakPerOutput = static_cast<double>(bed.host.peakBytes() - before) / static_cast<double>(output);
    state.PauseTiming();
    bed.release(out);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * records * kWideColumns);  // cells
  state.counters["peak_per_output"] = peakPerOutput;
  state.counters["held_per_output"] = bed.heldPerOutput;
}

BENCHMARK(BM_ReadAll)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->MinTime(2)
    ->Unit(benchmark::kMillisecond);

[[maybe_unused]] const bool kRatios = [] {
  RatioReporter::addRatio("ReadRecords per cell, 100k / 10k records",
                          "BM_ReadAll/100000/min_time:2.000", "BM_ReadAll/10000/min_time:2.000", 10);
  RatioReporter::addRatio("ReadRecords per cell, 1M / 10k records",
                          "BM_ReadAll/1000000/min_time:2.000", "BM_ReadAll/10000/min_time:2.000",
                          100);
  return true;
}();

}  // namespace
}  // namespace qor::bench
