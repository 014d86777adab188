// The SQLite storage doing the SQLite reference's work (sqlite_reference_bench.cc)
// on the same rows: 1,000-record blocks read with a cursor's next() into
// record images, one call each, and blocks of 1,000 appends, one call each;
// and 1,000 records by number against SQLite's own lookups by rowid.
// The storage's file lives in /dev/shm where there is one: the reference's
// database is in memory, and the ratio is the storage's own cost, not the disk's.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "bench/wide_table.h"
#include "host/storage/record_image.h"
#include "host/storage/sqlite/sqlite_storage.h"

namespace qor::bench {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kRecords = 100000;  // as the reference's table
constexpr int32_t kBlock = 1000;
constexpr int kAddIterations = 40;    // as the reference's inserts

void check(const host::Status& status, const char* what) {
  if (status.ok()) return;
  std::fprintf(stderr, "sqlite storage bench: %s: %s\n", what, status.reason().c_str());
  std::abort();
}

// A directory of the benchmarks' own, removed at the end.
struct Directory {
  fs::path path;
  Directory() {
    std::error_code error;
    fs::path base = fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::random_device random;
    do path = base / ("qor-bench-" + std::to_string(random()));
    while (!fs::create_directory(path));
  }
  ~Directory() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

// The reference's record r as an image of the wide table.
void wideImage(const host::RecordLayout& layout, int32_t r, uint8_t* image) {
  for (int32_t c = 0; c < kWideColumns; ++c) {
    if (c % 2 == 0) layout.encode(r * 1.25 + c, c + 1, image);
    else layout.encode("text" + std::to_string(r % 977), c + 1, image);
  }
}

struct Files {
  Directory directory;
  std::unique_ptr<host::SqliteStorage> storage;
  std::shared_ptr<host::TableStorage> read;
  host::RecordLayout layout;
  Files() : storage(std::make_unique<host::SqliteStorage>(directory.path.string())) {
    host::TableSpec spec = wideTableSpec("WIDE");
    spec.library = "BENCH";
    layout = host::RecordLayout(spec.columns);
    check(storage->create(spec, &read), "create");
    std::vector<uint8_t> image(layout.recordLength());
    check(storage->beginCall(), "beginCall");
    for (int32_t r = 0; r < kRecords; ++r) {
      wideImage(layout, r, image.data());
      int32_t number = 0;
      check(read->append(image.data(), &number), "append");
    }
    check(storage->endCall(), "endCall");
  }
  static Files& get() {
    static Files files;
    return files;
  }
};

// Consecutive 1,000-record blocks, each one call, starting over after the end.
void BM_StorageReadNext(benchmark::State& state) {
  Files& files = Files::get();
  std::unique_ptr<host::StorageCursor> cursor = files.read->openCursor();
  std::vector<uint8_t> images(static_cast<size_t>(files.layout.recordLength()) * kBlock);
  int32_t number = 0;
  int64_t rows = 0;
  for (auto _ : state) {
    check(files.storage->beginCall(), "beginCall");
    int32_t read = 0;
    for (; read < kBlock; ++read) {
      check(cursor->next(number, &number, images.data() + read * files.layout.recordLength()), "next");
      if (number == 0) break;
    }
    benchmark::DoNotOptimize(images.data());
    check(files.storage->endCall(), "endCall");
    rows += read;
  }
  state.SetItemsProcessed(rows);
}

// 1,000 records by number in an order of no use to a stepping statement.
void BM_StorageReadByNumber(benchmark::State& state) {
  Files& files = Files::get();
  std::unique_ptr<host::StorageCursor> cursor = files.read->openCursor();
  std::vector<uint8_t> image(files.layout.recordLength());
  std::mt19937 random(7);
  for (auto _ : state) {
    check(files.storage->beginCall(), "beginCall");
    for (int32_t i = 0; i < kBlock; ++i) {
      bool live = false;
      check(cursor->read(static_cast<int32_t>(random() % kRecords) + 1, &live, image.data()), "read");
    }
    benchmark::DoNotOptimize(image.data());
    check(files.storage->endCall(), "endCall");
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}

// The reference for read(number): SQLite looking up the same records by
// rowid in the same order, in an in-memory database of the same rows, each
// row's values copied out (numbers to doubles, texts to bytes).
void BM_SqliteReadByRowid(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  std::string create = "CREATE TABLE wide (";
  std::string insert = "INSERT INTO wide VALUES (";
  for (int32_t c = 0; c < kWideColumns; ++c) {
    create += "c" + std::to_string(c + 1) + (c % 2 == 0 ? " REAL" : " TEXT") + (c + 1 < kWideColumns ? ", " : ")");
    insert += c + 1 < kWideColumns ? "?, " : "?)";
  }
  sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, insert.c_str(), -1, &statement, nullptr);
  for (int32_t r = 0; r < kRecords; ++r) {
    for (int32_t c = 0; c < kWideColumns; ++c) {
      if (c % 2 == 0) {
        sqlite3_bind_double(statement, c + 1, r * 1.25 + c);
      } else {
        std::string text = "text" + std::to_string(r % 977);
        sqlite3_bind_text(statement, c + 1, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      }
    }
    sqlite3_step(statement);
    sqlite3_reset(statement);
  }
  sqlite3_finalize(statement);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_prepare_v2(db, "SELECT c1, c2, c3, c4, c5, c6, c7, c8, c9, c10 FROM wide WHERE rowid = ?1", -1,
                     &statement, nullptr);
  double numbers[kWideColumns];
  char texts[kWideColumns][16];
  std::mt19937 random(7);
  for (auto _ : state) {
    for (int32_t i = 0; i < kBlock; ++i) {
      sqlite3_bind_int64(statement, 1, static_cast<int64_t>(random() % kRecords) + 1);
      if (sqlite3_step(statement) == SQLITE_ROW) {
        for (int c = 0; c < kWideColumns; ++c) {
          if (c % 2 == 0) {
            numbers[c] = sqlite3_column_double(statement, c);
          } else {
            const unsigned char* text = sqlite3_column_text(statement, c);
            auto length = static_cast<size_t>(sqlite3_column_bytes(statement, c));
            std::memcpy(texts[c], text, length < sizeof texts[c] ? length : sizeof texts[c]);
          }
        }
      }
      sqlite3_reset(statement);
    }
    benchmark::DoNotOptimize(numbers);
    benchmark::DoNotOptimize(texts);
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kBlock);
}

// Blocks of 1,000 appends, each block one call, to a growing table.
void BM_StorageAppend(benchmark::State& state) {
  Directory directory;
  host::SqliteStorage storage(directory.path.string());
  host::TableSpec spec = wideTableSpec("GROWING");
  spec.library = "BENCH";
  host::RecordLayout layout(spec.columns);
  std::shared_ptr<host::TableStorage> table;
  check(storage.create(spec, &table), "create");
  std::vector<uint8_t> image(layout.recordLength());
  for (auto _ : state) {
    check(storage.beginCall(), "beginCall");
    for (int32_t r = 0; r < kBlock; ++r) {
      wideImage(layout, r, image.data());
      int32_t number = 0;
      check(table->append(image.data(), &number), "append");
    }
    check(storage.endCall(), "endCall");
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}

BENCHMARK(BM_StorageReadNext)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StorageReadByNumber)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteReadByRowid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StorageAppend)->Iterations(kAddIterations)->Unit(benchmark::kMillisecond);

[[maybe_unused]] const bool kRatios = [] {
  RatioReporter::addRatio("SQLite storage next() / SQLite read", "BM_StorageReadNext",
                          "BM_SqliteReadStored");
  RatioReporter::addRatio("SQLite storage read(number) / SQLite by rowid", "BM_StorageReadByNumber",
                          "BM_SqliteReadByRowid");
  RatioReporter::addRatio("SQLite storage append / SQLite insert", "BM_StorageAppend/iterations:40",
                          "BM_SqliteInsert/iterations:40");
  return true;
}();

}  // namespace
}  // namespace qor::bench
