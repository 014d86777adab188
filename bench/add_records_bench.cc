// AddRecords of 1,000-record blocks through keys 2 and 3, beside a floor: a
// loop making the same engine and format-service calls without the DataSet.
// Each block is one call the host brackets, as it brackets the calls it
// serves; over SQLite, one transaction. The SQLite run measures key 2 and its
// floor again over a table in a SQLite file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "3_dataset/bind_keys.h"
#include "3_dataset/write_methods.h"
#include "bench/bench_host.h"
#include "bench/bench_storage.h"
#include "bench/ratio_reporter.h"
#include "bench/sqlite_run.h"
#include "bench/wide_table.h"
#include "harness/dataset_harness.h"
#include "host/host.h"
#include "host/engine/table_engine.h"

namespace qor::bench {
namespace {

constexpr int32_t kBlock = 1000;
constexpr int32_t kColumns = kWideColumns;
constexpr int kIterations = 40;  // a fixed count keeps the growing table the same for each run

// One host, a table of 10 columns (5 numeric, 5 character) open for update,
// and the input arrays of one block for each key.
struct AddBed {
  host::Host& host = benchHost();
  host::HostOwner& owner = host.makeOwner("bench");
  // Built from host and owner, so it has to stay declared after both: members are initialised in
  // declaration order.
  host::HostContext ctx{host, &owner};
  std::unique_ptr<harness::DataSetHarness> dataset;
  // Key 2 takes its values split by type, five numbers and five texts a record; key 3 takes all
  // ten columns as text from inputTexts.
  ContextArray* storedTexts = nullptr;
  ContextArray* storedNumbers = nullptr;
  ContextArray* noCodes = nullptr;
  ContextArray* inputTexts = nullptr;

  AddBed() {
    host::TableSpec spec = wideTableSpec("GROWING");
    host.engine().createTable(spec);
    dataset = std::make_unique<harness::DataSetHarness>(owner);
    harness::OpenSpec open;
    open.library = benchLibrary();
    open.member = "GROWING";
    open.openMode = kModeUpdate;
    if (dataset->open(ctx, open) != 0) std::abort();

    std::vector<std::optional<std::string>> texts, inputs;
    std::vector<double> numbers;
    for (int32_t r = 0; r < kBlock; ++r) {
      for (int32_t c = 0; c < kColumns; ++c) {
        // Even positions are numeric. Record 3 at position 2 gives key 2 the number 3 * 0.5 + 2 =
        // 3.5 and key 3 the text "3.5"; at position 4 the number is 5.5 while the text stays
        // "3.5", so the two keys do not add equal values.
        if (c % 2 == 0) {
          numbers.push_back(r * 0.5 + c);
          inputs.push_back(std::to_string(r) + ".5");
        } else {
          texts.push_back("name" + std::to_string(r));
          inputs.push_back("name" + std::to_string(r));
        }
      }
    }
    storedTexts = ctx.textMatrix(kBlock, kColumns / 2, texts);
    storedNumbers = ctx.doubleMatrix(kBlock, kColumns / 2, numbers);
    noCodes = ctx.byteMatrix(0, 0, {});
    inputTexts = ctx.textMatrix(kBlock, kColumns, inputs);
    // The DataSet loads its input formats and buffer once; do it before timing.
    for (int32_t key : {kKeyStored, kKeyFormatted}) add(key);
  }

  // The body runs before the members are destroyed, so ctx is still there to release the arrays it
  // made.
  ~AddBed() {
    for (ContextArray* array : {storedTexts, storedNumbers, noCodes, inputTexts}) ctx.release(array);
    dataset.reset();
  }

  // Adds one block through the DataSet and aborts when the call fails, so that a failed run never
  // yields a timing. Each call leaves its records in the table.
  void add(int32_t key) {
    // Held to the end of the function, so releasing the bookmarks falls inside the bracket too, as
    // it does in floorBlock.
    host::CallBracket bracket(host.callBrackets());
    ContextArray* bookmarks = nullptr;
    int32_t status = 0;
    // storedNumbers and the 0 by 0 noCodes are passed for both keys; only the text matrix changes
    // with the key.
    MethodResult rc = AddRecords(dataset->component(), ctx.get(), key, storedNumbers, noCodes,
                            key == kKeyStored ? storedTexts : inputTexts, &bookmarks, &status);
    if (failed(rc)) std::abort();
    ctx.release(bookmarks);
  }

  // Built on the first call, which each benchmark makes ahead of its timed loop, so the setup is
  // not measured. The benchmarks share the bed, and each one starts with the table as the one
  // before left it. The host's static is complete before the bed's, so it is destroyed after it.
  static AddBed& get() {
    static AddBed bed;
    return bed;
  }
};

void BM_AddKey2(benchmark::State& state) {
  AddBed& bed = AddBed::get();
  for (auto _ : state) bed.add(kKeyStored);
  // Counts records, not blocks: 40 iterations of 1,000 make 40,000 items.
  state.SetItemsProcessed(state.iterations() * kBlock);
}

void BM_AddKey3(benchmark::State& state) {
  AddBed& bed = AddBed::get();
  for (auto _ : state) bed.add(kKeyFormatted);
  state.SetItemsProcessed(state.iterations() * kBlock);
}

// The calls of one block without the DataSet: the bookmark array, then per
// record the column stores (converted for key 3), the add and its bookmark.
void floorBlock(AddBed& bed, bool converted) {
  host::CallBracket bracket(bed.host.callBrackets());
  CallContext* call = bed.ctx.get();
  // Borrows the table handle, record buffer and bookmark length of the open DataSet. The converted
  // path relies on the key 3 block added in the AddBed constructor, which had the buffer and input
  // formats loaded.
  DataSetState* s = bed.dataset->state();
  EngineTableHandle* table = s->table;
  ContextArray* bookmarks = nullptr;
  // One flat byte array for the block's bookmarks, record r starting at r * bookmarkLength: with a
  // length of 8, record 3 starts at byte 24.
  context::allocateArray(call, ElementKind::kByte, kBlock * s->bookmarkLength, &bookmarks);
  CursorRequest cursor{};
  cursor.table = table;
  cursor.intent = kIntentAdd;
  InformatRequest request{};
  for (int32_t r = 0; r < kBlock; ++r) {
    // Positions within the two stored matrices, each counting only its own type and restarting
    // with every record. With numeric and character columns alternating, column 3 is the second
    // numeric one and reads index 1 of storedNumbers.
    int32_t character = 0, numeric = 0;
    for (int32_t c = 1; c <= kColumns; ++c) {
      // Engine calls number columns from 1, while the attributes and the matrices count from 0,
      // hence c - 1.
      bool isNumeric = table->columnAttributes[c - 1].type == kNumericColumn;
      if (converted) {
        ColumnDescription* description = nullptr;
        columns::describe(table, c, &description);
        const char* text =
            elements<char*>(bed.inputTexts)[elementIndex(bed.inputTexts, r, c - 1)];
        int32_t length = static_cast<int32_t>(std::strlen(text));
        // An informat width of 0 means none was given, and the text's own length serves: "12.5" is
        // read with width 4.
        request.width = description->informatWidth != 0 ? description->informatWidth : length;
        request.decimals = description->informatDecimals;
        request.text = text;
        request.textLength = length;
        // Every column converts into this same buffer, so its value must be stored before the next
        // column is converted.
        request.output = s->recordBuffer;
        request.outputLength = isNumeric ? 8 : description->length;
        request.owner = bed.owner.owner();
        formats::convertInput(&request, description->inputFormat);
        engine::storeValue(table, c, s->recordBuffer, request.outputLength);
      } else if (isNumeric) {
        double value = elements<double>(bed.storedNumbers)[elementIndex(bed.storedNumbers, r,
                                                                        numeric++)];
        engine::storeValue(table, c, &value, 8);
      } else {
        const char* text =
            elements<char*>(bed.storedTexts)[elementIndex(bed.storedTexts, r, character++)];
        engine::storeValue(table, c, text, static_cast<int32_t>(std::strlen(text)));
      }
    }
    engine::addRecord(&cursor);
    // Copied after each add because the one cursor serves the whole block and the next add reuses
    // it.
    std::memcpy(elements<uint8_t>(bookmarks) + r * s->bookmarkLength, cursor.currentBookmark,
                static_cast<size_t>(s->bookmarkLength));
  }
  bed.ctx.release(bookmarks);
}

void BM_FloorAddKey2(benchmark::State& state) {
  AddBed& bed = AddBed::get();
  for (auto _ : state) floorBlock(bed, false);
  state.SetItemsProcessed(state.iterations() * kBlock);
}

void BM_FloorAddKey3(benchmark::State& state) {
  AddBed& bed = AddBed::get();
  for (auto _ : state) floorBlock(bed, true);
  state.SetItemsProcessed(state.iterations() * kBlock);
}

BENCHMARK(BM_AddKey2)->Iterations(kIterations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorAddKey2)->Iterations(kIterations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddKey3)->Iterations(kIterations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorAddKey3)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

// The names must match the registered ones exactly, including the suffix the library appends for a
// fixed iteration count. A change to kIterations therefore has to be repeated in these strings and
// in the SQLite ones below.
[[maybe_unused]] const bool kRatios = [] {
  RatioReporter::addRatio("AddRecords key 2 / floor", "BM_AddKey2/iterations:40",
                          "BM_FloorAddKey2/iterations:40");
  RatioReporter::addRatio("AddRecords key 3 / floor", "BM_AddKey3/iterations:40",
                          "BM_FloorAddKey3/iterations:40");
  return true;
}();

// The labels equal those of the memory pair; only the benchmark names differ, by "_OverSqlite".
[[maybe_unused]] const bool kOverSqlite = addToSqliteRun([] {
  benchmark::RegisterBenchmark("BM_AddKey2_OverSqlite", BM_AddKey2)
      ->Iterations(kIterations)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_FloorAddKey2_OverSqlite", BM_FloorAddKey2)
      ->Iterations(kIterations)
      ->Unit(benchmark::kMillisecond);
  RatioReporter::addRatio("AddRecords key 2 / floor", "BM_AddKey2_OverSqlite/iterations:40",
                          "BM_FloorAddKey2_OverSqlite/iterations:40");
});

}  // namespace
}  // namespace qor::bench
