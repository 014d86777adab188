// A client's call through the V1M1 function table, which crosses to a
// dispatcher thread and back, beside a bare two-thread round trip on a
// condition variable: the fixed cost of one client call (NameGet) against
// the cheapest possible hand-off. And ReadRecords_2 of 1,000-row blocks
// through the V1M1 slot against the same read through its gate: what the
// conversions into client arrays add to a block read.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "3_dataset/bind_keys.h"
#include "3_dataset/read_records.h"
#include "4_binding/method_catalog.h"
#include "bench/bench_host.h"
#include "bench/ratio_reporter.h"
#include "bench/wide_table.h"
#include "harness/client_calls.h"
#include "harness/dataset_harness.h"
#include "host/runtime/dual_runtime.h"
#include "host/host.h"
#include "host/engine/table_engine.h"

namespace qor::bench {
namespace {

// 20,000 records hold exactly 20 blocks of 1,000 rows, so no pass over the table ends in a partly
// filled block.
constexpr int32_t kRecords = 20000;
constexpr int32_t kBlock = 1000;

// One table, one DataSet and one client interface on it for every bench here.
struct ClientBed {
  // The order of these members matters: ctx is built from host and owner, and destruction runs
  // backwards, so runtime goes before dataset and both go before ctx.
  host::Host& host = benchHost();
  host::HostOwner& owner = host.makeOwner("client bench");
  host::HostContext ctx{host, &owner};
  std::unique_ptr<harness::DataSetHarness> dataset;
  std::unique_ptr<host::DualRuntimeHost> runtime;
  void* client = nullptr;

  ClientBed() {
    makeWideTable(host.engine(), "CLIENTS", kRecords);
    dataset = std::make_unique<harness::DataSetHarness>(owner);
    harness::OpenSpec open;
    open.member = "CLIENTS";
    open.readOnly = true;
    if (dataset->open(ctx, open) != 0) std::abort();
    // The dataset must be open by now, because offerInterface takes its reference and fills in the
    // client pointer the V1M1 benches call through.
    runtime = std::make_unique<host::DualRuntimeHost>(host, 1);
    if (runtime->offerInterface(ctx.get(), dataset->reference(), &client) != 0) std::abort();
  }

  // The bed is built on the first call, so a run filtered to the condition-variable bench makes no
  // table.
  static ClientBed& get() {
    static ClientBed bed;
    return bed;
  }
};

// The floor of a call that crosses to another thread and waits for it.
void BM_ConditionVariableRoundTrip(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable changed;
  // The mutex guards all three flags. Both waits test a flag, so a spurious wakeup is never taken
  // for a request or an answer.
  bool requested = false, answered = false, stop = false;
  std::thread worker([&] {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      // The predicate is tested before sleeping, so a request made before the worker first gets
      // here is not lost. While it sleeps the mutex is free for the benchmark thread.
      changed.wait(lock, [&] { return requested || stop; });
      if (stop) return;
      // Cleared under the lock, or the worker would answer the same request again instead of
      // waiting for the next.
      requested = false;
      answered = true;
      changed.notify_all();
    }
  });
  for (auto _ : state) {
    std::unique_lock<std::mutex> lock(mutex);
    requested = true;
    changed.notify_all();
    // Waiting releases the mutex, which the worker needs to see the request. One iteration is
    // therefore two hand-offs, there and back.
    changed.wait(lock, [&] { return answered; });
    answered = false;
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Set under the mutex so that it cannot fall between the worker's test of the flags and its
    // sleep, which would lose the wakeup and hang join().
    stop = true;
  }
  changed.notify_all();
  worker.join();
}

void BM_NameGetThroughV1M1(benchmark::State& state) {
  ClientBed& bed = ClientBed::get();
  for (auto _ : state) {
    BSTR name = nullptr;
    if (harness::callClient<catalog::kNameGet>(bed.client, &name) != S_OK) {
      state.SkipWithError("NameGet failed");
      break;
    }
    // The caller owns the returned string, and freeing it is part of the measured time.
    SysFreeString(name);
  }
}

void BM_ReadThroughV1M1(benchmark::State& state) {
  ClientBed& bed = ClientBed::get();
  // True for the first block. Afterwards a nonzero status makes the next call start again at the
  // first record, and zero lets it go on from where the last one stopped.
  bool restart = true;
  int64_t rows = 0;
  for (auto _ : state) {
    SAFEARRAY* none = nullptr;
    SAFEARRAY *text = nullptr, *numeric = nullptr, *missing = nullptr, *bookmarks = nullptr;
    int32_t status = 0;
    HRESULT hr = harness::callClient<catalog::kReadRecords2>(
        bed.client, restart ? int32_t{kReadFromFirst} : int32_t{0}, int32_t{kKeyStored}, &none,
        kBlock, int32_t{0}, &text, &numeric, &missing, &bookmarks, &status);
    if (hr != S_OK) {
      state.SkipWithError("ReadRecords_2 failed");
      break;
    }
    // The bound is inclusive: 999 means 1,000 rows, and -1, the starting value, adds none.
    LONG upper = -1;
    SafeArrayGetUBound(text, 1, &upper);
    rows += upper + 1;
    restart = status != 0;
    // Freed inside the timed loop, as the gate bench releases its arrays, so both sides of the
    // ratio include it.
    for (SAFEARRAY* array : {text, numeric, missing, bookmarks}) SafeArrayDestroy(array);
  }
  state.SetItemsProcessed(rows);
}

void BM_ReadThroughGate(benchmark::State& state) {
  ClientBed& bed = ClientBed::get();
  bool restart = true;
  int64_t rows = 0;
  for (auto _ : state) {
    ContextArray *text = nullptr, *numeric = nullptr, *missing = nullptr, *bookmarks = nullptr;
    int32_t status = 0;
    int32_t rc = bed.dataset->callGate<ReadRecords2Method>(
        bed.ctx, restart ? int32_t{kReadFromFirst} : int32_t{0}, int32_t{kKeyStored},
        static_cast<const ContextArray*>(nullptr), kBlock, int32_t{0}, &text, &numeric, &missing,
        &bookmarks, &status);
    if (rc != 0) {
      state.SkipWithError("ReadRecords_2 failed");
      break;
    }
    // The gate's array carries its row count directly, with no bound to convert.
    rows += text->firstExtent;
    restart = status != 0;
    for (ContextArray* array : {text, numeric, missing, bookmarks})
      if (array != nullptr) bed.ctx.release(array);
  }
  state.SetItemsProcessed(rows);
}

BENCHMARK(BM_ConditionVariableRoundTrip)->UseRealTime();
BENCHMARK(BM_NameGetThroughV1M1)->UseRealTime();
BENCHMARK(BM_ReadThroughV1M1)->Unit(benchmark::kMillisecond)->UseRealTime();
// The gate read uses wall time too, so that its ratio to the V1M1 read compares like with like.
BENCHMARK(BM_ReadThroughGate)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs during static initialization, before main. The names must include the /real_time suffix, or
// printRatios finds no time for them and leaves the pair out.
[[maybe_unused]] const bool kRatios = [] {
  RatioReporter::addRatio("NameGet through V1M1 / condition-variable round trip",
                          "BM_NameGetThroughV1M1/real_time",
                          "BM_ConditionVariableRoundTrip/real_time");
  RatioReporter::addRatio("ReadRecords_2 1,000 rows through V1M1 / through the gate",
                          "BM_ReadThroughV1M1/real_time", "BM_ReadThroughGate/real_time");
  return true;
}();

}  // namespace
}  // namespace qor::bench
