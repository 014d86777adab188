// ReadRecords through its gate in blocks of 1,000 rows over 100,000 records
// of 10 columns, beside a floor: a loop making exactly the engine calls and text
// allocations of the same read without the DataSet. The SQLite run measures
// keys 2 and 3 and their floors again over a table in a SQLite file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "3_dataset/bind_keys.h"
#include "3_dataset/read_records.h"
#include "4_binding/method_catalog.h"
#include "bench/bench_host.h"
#include "bench/bench_storage.h"
#include "bench/ratio_reporter.h"
#include "bench/read_table.h"
#include "bench/sqlite_run.h"
#include "bench/wide_table.h"
#include "harness/dataset_harness.h"
#include "host/host.h"
#include "host/engine/table_engine.h"

namespace qor::bench {
namespace {

constexpr int32_t kBlock = 1000;
constexpr int32_t kColumns = kWideColumns;

// One host, one wide table and one open DataSet for all read benchmarks.
struct ReadBed {
  host::Host& host = benchHost();
  host::HostOwner& owner = host.makeOwner("bench");
  host::HostContext ctx{host, &owner};
  std::unique_ptr<harness::DataSetHarness> dataset;
  int32_t projectionKey = 0;
  // The projection's columns: three stored texts and two numbers shown with an override.
  static constexpr int16_t kProjected[5] = {2, 4, 6, 1, 3};

  ReadBed() {
    makeReadTable();
    dataset = std::make_unique<harness::DataSetHarness>(owner);
    harness::OpenSpec open;
    open.library = benchLibrary();
    open.member = kReadTable;
    open.readOnly = true;
    if (dataset->open(ctx, open) != 0) std::abort();
    ContextArray* columns = ctx.shorts(std::vector<int16_t>(kProjected, kProjected + 5));
    ContextArray* names = ctx.texts({std::nullopt, std::nullopt, std::nullopt, "E", "E"});
    ContextArray* widths = ctx.shorts({0, 0, 0, 12, 12});
    int32_t status = 0;
    if (ProjectColumns(dataset->component(), ctx.get(), 5, columns, names, widths, nullptr,
                       nullptr, nullptr, nullptr, &projectionKey, &status) != kResultOk)
      std::abort();
    for (ContextArray* array : {columns, names, widths}) ctx.release(array);
  }

  ~ReadBed() {
    dataset.reset();
  }

  static ReadBed& get() {
    static ReadBed bed;
    return bed;
  }
};

void releaseAll(host::HostContext& ctx, std::initializer_list<ContextArray*> arrays) {
  for (ContextArray* array : arrays)
    if (array != nullptr) ctx.release(array);
}

// Reads consecutive blocks, starting over at the first record after the end.
void readBlocks(benchmark::State& state, int32_t bindKey) {
  ReadBed& bed = ReadBed::get();
  bool restart = true;
  int64_t rows = 0;
  for (auto _ : state) {
    ContextArray *text = nullptr, *numeric = nullptr, *missing = nullptr, *bookmarks = nullptr;
    int32_t status = 0;
    int32_t rc = bed.dataset->callGate<ReadRecordsMethod>(
        bed.ctx, restart ? kReadFromFirst : 0, bindKey, nullptr, kBlock, 0, &text, &numeric,
        &missing, &bookmarks, &status);
    if (rc != 0) state.SkipWithError("read failed");
    rows += text->firstExtent;
    restart = status != 0;
    releaseAll(bed.ctx, {text, numeric, missing, bookmarks});
  }
  state.SetItemsProcessed(rows);
}

// One value's text into element `index`, as the read makes it.
void floorText(CallContext* call, EngineTableHandle* table, ContextArray* texts, int32_t index,
               int32_t column, int32_t length, bool formatted) {
  char** element = &elements<char*>(texts)[index];
  context::allocateText(call, length, element);
  if (formatted) engine::copyFormattedText(table, column, length, *element);
  else engine::copyStoredText(table, column, length, *element);
  (*element)[length] = '\0';
}

// The engine calls and allocations of one block read, without the DataSet.
// Columns: (engine number, formatted) in output order.
void floorBlocks(benchmark::State& state, const std::vector<std::pair<int16_t, bool>>& columns) {
  ReadBed& bed = ReadBed::get();
  CallContext* call = bed.ctx.get();
  EngineTableHandle* table = bed.dataset->state()->table;
  int32_t textColumns = 0, numericColumns = 0;
  for (auto [column, formatted] : columns) {
    bool numeric = table->columnAttributes[column - 1].type == kNumericColumn;
    if (numeric && !formatted) ++numericColumns; else ++textColumns;
  }
  bool restart = true;
  int64_t rows = 0;
  for (auto _ : state) {
    // The host brackets the read as it brackets every call it serves: over
    // SQLite the block's moves share one stepping statement.
    host::CallBracket bracket(host::Kernel::current().callBrackets());
    ContextArray *text = nullptr, *numeric = nullptr, *missing = nullptr, *bookmarks = nullptr;
    context::allocateArray(call, ElementKind::kByte, 0, &bookmarks);
    context::allocateMatrix(call, ElementKind::kDouble, kBlock, numericColumns, &numeric);
    context::allocateMatrix(call, ElementKind::kText, kBlock, textColumns, &text);
    context::allocateMatrix(call, ElementKind::kByte, 0, 0, &missing);
    CursorRequest cursor{};
    cursor.table = table;
    cursor.intent = kIntentRead;
    int32_t mode = restart ? kPositionFirst : kPositionNext;
    int32_t read = 0;
    for (; read < kBlock; ++read) {
      cursor.positioningMode = mode;
      if (raw(engine::position(&cursor)) != 0) break;
      mode = kPositionNext;
      int32_t k = 0, j = 0;
      for (auto [column, formatted] : columns) {
        const ColumnAttributes& attributes = table->columnAttributes[column - 1];
        if (formatted) {
          floorText(call, table, text, elementIndex(text, read, k++), column,
                    table->columnDescriptions[column - 1]->formattedLength, true);
        } else if (attributes.type == kCharacterColumn) {
          floorText(call, table, text, elementIndex(text, read, k++), column, attributes.length,
                    false);
        } else {
          engine::numericValue(table, column,
                               &elements<double>(numeric)[elementIndex(numeric, read, j++)]);
        }
      }
    }
    restart = read < kBlock;
    if (restart) {
      context::resizeMatrix(call, ElementKind::kDouble, read, numericColumns, &numeric);
      context::resizeMatrix(call, ElementKind::kText, read, textColumns, &text);
    }
    rows += read;
    releaseAll(bed.ctx, {text, numeric, missing, bookmarks});
  }
  state.SetItemsProcessed(rows);
}

void BM_ReadKey2(benchmark::State& state) { readBlocks(state, kKeyStored); }
void BM_FloorKey2(benchmark::State& state) {
  // Key 2 gives the texts first in table order and the numbers in table
  // order; the floor visits the columns in table order as the read does.
  std::vector<std::pair<int16_t, bool>> columns;
  for (int16_t c = 1; c <= kColumns; ++c) columns.push_back({c, false});
  floorBlocks(state, columns);
}
void BM_ReadKey3(benchmark::State& state) { readBlocks(state, kKeyFormatted); }
void BM_FloorKey3(benchmark::State& state) {
  std::vector<std::pair<int16_t, bool>> columns;
  for (int16_t c = 1; c <= kColumns; ++c) columns.push_back({c, true});
  floorBlocks(state, columns);
}
void BM_ReadProjection(benchmark::State& state) { readBlocks(state, ReadBed::get().projectionKey); }
void BM_FloorProjection(benchmark::State& state) {
  floorBlocks(state, {{2, false}, {4, false}, {6, false}, {1, true}, {3, true}});
}

BENCHMARK(BM_ReadKey2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorKey2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadKey3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorKey3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadProjection)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorProjection)->Unit(benchmark::kMillisecond);

[[maybe_unused]] const bool kRatios = [] {
  RatioReporter::addRatio("ReadRecords key 2 / floor", "BM_ReadKey2", "BM_FloorKey2");
  RatioReporter::addRatio("ReadRecords key 3 / floor", "BM_ReadKey3", "BM_FloorKey3");
  RatioReporter::addRatio("ReadRecords projection / floor", "BM_ReadProjection",
                          "BM_FloorProjection");
  return true;
}();

[[maybe_unused]] const bool kOverSqlite = addToSqliteRun([] {
  benchmark::RegisterBenchmark("BM_ReadKey2_OverSqlite", BM_ReadKey2)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_FloorKey2_OverSqlite", BM_FloorKey2)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_ReadKey3_OverSqlite", BM_ReadKey3)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_FloorKey3_OverSqlite", BM_FloorKey3)->Unit(benchmark::kMillisecond);
  RatioReporter::addRatio("ReadRecords key 2 / floor", "BM_ReadKey2_OverSqlite",
                          "BM_FloorKey2_OverSqlite");
  RatioReporter::addRatio("ReadRecords key 3 / floor", "BM_ReadKey3_OverSqlite",
                          "BM_FloorKey3_OverSqlite");
});

}  // namespace
}  // namespace qor::bench
