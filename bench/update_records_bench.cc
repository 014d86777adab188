// UpdateRecords through its gate: every cell of 1,000 records rewritten from
// stored values (key 2), the block SQLite's update reference is measured on.
// The SQLite run measures it again over a table in a SQLite file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "3_dataset/bind_keys.h"
#include "3_dataset/read_records.h"
#include "3_dataset/write_methods.h"
#include "4_binding/method_catalog.h"
#include "bench/bench_host.h"
#include "bench/bench_storage.h"
#include "bench/sqlite_run.h"
#include "bench/wide_table.h"
#include "harness/dataset_harness.h"
#include "host/host.h"
#include "host/engine/table_engine.h"

namespace qor::bench {
namespace {

// Records in the table, bookmarks passed to each update and items counted per iteration.
constexpr int32_t kBlock = 1000;
// Must be even: the value matrices below are kColumns / 2 wide, one for the numeric and one for
// the character half.
constexpr int32_t kColumns = kWideColumns;

// A table of 1,000 records open for update, their bookmarks and the new
// values of two rounds (so that each block really changes the records).
struct UpdateBed {
  host::Host& host = benchHost();
  host::HostOwner& owner = host.makeOwner("bench update");
  host::HostContext ctx{host, &owner};
  std::unique_ptr<harness::DataSetHarness> dataset;
  // Read once at setup and passed to each update, so the timed loop does no reading of its own.
  ContextArray* bookmarks = nullptr;
  ContextArray* texts[2] = {};
  ContextArray* numbers[2] = {};

  UpdateBed() {
    makeWideTable(host.engine(), "UPDATED", kBlock);
    dataset = std::make_unique<harness::DataSetHarness>(owner);
    harness::OpenSpec open;
    open.library = benchLibrary();
    open.member = "UPDATED";
    open.openMode = kModeUpdate;
    if (dataset->open(ctx, open) != 0) std::abort();
    ContextArray *text = nullptr, *numeric = nullptr, *missing = nullptr;
    int32_t status = 0;
    // An empty bookmark array is refused as well, since update would then have no records to name.
    if (ReadRecords(dataset->component(), ctx.get(), kReadFromFirst | kReadBookmarks, kKeyStored,
                    nullptr, kBlock, 0, &text, &numeric, &missing, &bookmarks, &status) != kResultOk ||
        bookmarks->firstExtent == 0)
      std::abort();
    // The values were read only because ReadRecords returns them along with the bookmarks.
    for (ContextArray* array : {text, numeric, missing}) ctx.release(array);
    for (int round = 0; round < 2; ++round) {
      std::vector<std::optional<std::string>> roundTexts;
      std::vector<double> roundNumbers;
      for (int32_t r = 0; r < kBlock; ++r) {
        for (int32_t c = 0; c < kColumns; ++c) {
          // For r = 3 and c = 2 round 0 gives 3.5 and round 1 gives 4.5; the texts are "name3" and
          // "name4".
          if (c % 2 == 0) roundNumbers.push_back(r * 0.5 + c + round);
          else roundTexts.push_back("name" + std::to_string(r + round));
        }
      }
      texts[round] = ctx.textMatrix(kBlock, kColumns / 2, roundTexts);
      numbers[round] = ctx.doubleMatrix(kBlock, kColumns / 2, roundNumbers);
    }
  }

  ~UpdateBed() {
    // The arrays go back through ctx, which is declared before them and is therefore still alive
    // here.
    for (ContextArray* array : {bookmarks, texts[0], texts[1], numbers[0], numbers[1]})
      ctx.release(array);
    dataset.reset();
  }

  void update(int round) {
    int32_t status = 0;
    ContextArray* recordStatus = nullptr;
    int32_t rc = dataset->callGate<UpdateRecordsMethod>(
        ctx, bookmarks, kKeyStored, static_cast<const ContextArray*>(nullptr), numbers[round],
        static_cast<const ContextArray*>(nullptr), static_cast<const ContextArray*>(nullptr),
        texts[round], &status, &recordStatus);
    // The gate's return code and the method's own status are separate results; both must be zero
    // for the timing to count.
    if (rc != 0 || status != 0) std::abort();
    // Each call makes a new status array, which would pile up over the iterations.
    ctx.release(recordStatus);
  }

  // The bed is built on the first call, which BM_UpdateKey2 makes before its timed loop.
  static UpdateBed& get() {
    static UpdateBed bed;
    return bed;
  }
};

void BM_UpdateKey2(benchmark::State& state) {
  UpdateBed& bed = UpdateBed::get();
  int round = 0;
  for (auto _ : state) {
    bed.update(round);
    // Flips 0 to 1 and back, so consecutive iterations write different values.
    round = 1 - round;
  }
  // Counts records, not calls: 50 iterations are 50,000 items.
  state.SetItemsProcessed(state.iterations() * kBlock);
}

BENCHMARK(BM_UpdateKey2)->Unit(benchmark::kMillisecond);

// The constant exists for its initialiser, which hands over the registration before main runs its
// benchmarks.
[[maybe_unused]] const bool kOverSqlite = addToSqliteRun([] {
  benchmark::RegisterBenchmark("BM_UpdateKey2_OverSqlite", BM_UpdateKey2)
      ->Unit(benchmark::kMillisecond);
});

}  // namespace
}  // namespace qor::bench
