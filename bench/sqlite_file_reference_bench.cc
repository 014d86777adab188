// SQLite alone doing, on files, the work the SQLite run's DataSet benchmarks
// do over the SQLite storage: the reference they are measured against there.
// Reads step one prepared statement over the rows the storage wrote into the
// read table's library file (the same values: its number and text columns),
// 1,000 rows a block, copying the doubles and terminated texts into arrays
// allocated once; for key 3 SQLite formats every number as F10.2 shows it.
// Inserts and updates go to a database of their own in the same directory,
// set up as the storage sets up a library (WAL, synchronous=NORMAL): the
// same rows as the DataSet's blocks, 1,000 to a transaction. Every
// connection has the storage's page cache.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_storage.h"
#include "bench/ratio_reporter.h"
#include "bench/read_table.h"
#include "bench/sqlite_run.h"
#include "bench/wide_table.h"
#include "host/storage/sqlite/sqlite_storage.h"

namespace qor::bench {
namespace {

constexpr int32_t kBlock = 1000;
constexpr int kAddIterations = 40;  // as the add benchmarks
// Room for any value of the wide table as text: 12 characters, or F10.2's 10.
constexpr size_t kTextRoom = 16;

[[noreturn]] void sqliteFailure(sqlite3* db, const char* what) {
  std::fprintf(stderr, "sqlite file reference: %s: %s\n", what, sqlite3_errmsg(db));
  std::abort();
}

void execute(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) sqliteFailure(db, sql);
}

sqlite3_stmt* prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    sqliteFailure(db, sql.c_str());
  }
  return statement;
}

// A connection with the page cache the storage gives each library: the
// reference differs from the storage in its code, not in its settings.
sqlite3* openFile(const std::string& path) {
  sqlite3* db = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) sqliteFailure(db, path.c_str());
  std::string cache = "PRAGMA cache_size = -" + std::to_string(host::SqliteOptions{}.cacheKilobytes);
  execute(db, cache.c_str());
  return db;
}

// The SQL table holding the read table's rows in its library file.
std::string readRowsTable(sqlite3* db) {
  sqlite3_stmt* find = prepare(db, "SELECT id FROM qor_tables WHERE member = ?1");
  sqlite3_bind_text(find, 1, kReadTable, -1, SQLITE_STATIC);
  if (sqlite3_step(find) != SQLITE_ROW) sqliteFailure(db, "finding the read table in the catalog");
  std::string table = "qor_records_" + std::to_string(sqlite3_column_int64(find, 0));
  sqlite3_finalize(find);
  return table;
}

// Reads consecutive 1,000-row blocks of the read table's file with one
// statement, starting over after the end. Columns alternate number and text
// as the wide table's do, unless `formatted`, when every value is a text.
void readBlocks(benchmark::State& state, bool formatted) {
  makeReadTable();
  sqlite3* db = openFile(benchLibraryFile());
  std::string sql = "SELECT ";
  for (int32_t c = 1; c <= kWideColumns; ++c) {
    std::string column = "c" + std::to_string(c);
    bool numeric = c % 2 == 1;
    sql += formatted && numeric ? "printf('%10.2f', " + column + ")" : column;
    sql += c < kWideColumns ? ", " : " FROM " + readRowsTable(db);
  }
  sqlite3_stmt* statement = prepare(db, sql);
  const int numericColumns = formatted ? 0 : kWideColumns / 2;
  const int textColumns = kWideColumns - numericColumns;
  std::vector<double> numbers(static_cast<size_t>(kBlock * numericColumns));
  std::vector<char> texts(static_cast<size_t>(kBlock * textColumns) * kTextRoom);
  int64_t rows = 0;
  for (auto _ : state) {
    int32_t read = 0;
    for (; read < kBlock; ++read) {
      if (sqlite3_step(statement) != SQLITE_ROW) {
        sqlite3_reset(statement);
        break;
      }
      int n = 0, t = 0;
      for (int c = 0; c < kWideColumns; ++c) {
        if (!formatted && c % 2 == 0) {
          numbers[static_cast<size_t>(read * numericColumns + n++)] = sqlite3_column_double(statement, c);
          continue;
        }
        const unsigned char* text = sqlite3_column_text(statement, c);
        auto length = static_cast<size_t>(sqlite3_column_bytes(statement, c));
        if (length >= kTextRoom) length = kTextRoom - 1;
        char* slot = &texts[static_cast<size_t>(read * textColumns + t++) * kTextRoom];
        std::memcpy(slot, text, length);
        slot[length] = '\0';
      }
    }
    benchmark::DoNotOptimize(numbers.data());
    benchmark::DoNotOptimize(texts.data());
    rows += read;
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  state.SetItemsProcessed(rows);
}

void BM_SqliteFileReadStored(benchmark::State& state) { readBlocks(state, false); }
void BM_SqliteFileReadFormatted(benchmark::State& state) { readBlocks(state, true); }

// The database of the inserts and updates, set up as the storage sets up a library.
sqlite3* openWriteFile() {
  sqlite3* db = openFile((std::filesystem::path(benchRoot()) / "reference.sqlite").string());
  execute(db, "PRAGMA journal_mode = WAL");
  execute(db, "PRAGMA synchronous = NORMAL");
  return db;
}

// A table like the wide table, made afresh: the framework runs a benchmark
// function more than once.
void createWide(sqlite3* db, const char* name) {
  execute(db, (std::string("DROP TABLE IF EXISTS ") + name).c_str());
  std::string sql = std::string("CREATE TABLE ") + name + " (";
  for (int32_t c = 0; c < kWideColumns; ++c) {
    sql += "c" + std::to_string(c + 1) + (c % 2 == 0 ? " REAL" : " TEXT") +
           (c + 1 < kWideColumns ? ", " : ")");
  }
  execute(db, sql.c_str());
}

// Row r of the DataSet's blocks in round `round`: numbers r * 0.5 + c + round,
// texts "name" followed by r + round.
void bindRow(sqlite3_stmt* statement, int32_t r, int32_t round, char (*texts)[kTextRoom]) {
  for (int32_t c = 0; c < kWideColumns; ++c) {
    if (c % 2 == 0) {
      sqlite3_bind_double(statement, c + 1, r * 0.5 + c + round);
    } else {
      int length = std::snprintf(texts[c], kTextRoom, "name%d", r + round);
      sqlite3_bind_text(statement, c + 1, texts[c], length, SQLITE_STATIC);
    }
  }
}

// Blocks of 1,000 inserts, each block one transaction, into a growing table.
void BM_SqliteFileInsert(benchmark::State& state) {
  sqlite3* db = openWriteFile();
  createWide(db, "growing");
  std::string sql = "INSERT INTO growing VALUES (?";
  for (int32_t c = 1; c < kWideColumns; ++c) sql += ", ?";
  sqlite3_stmt* insert = prepare(db, sql + ")");
  char texts[kWideColumns][kTextRoom];
  for (auto _ : state) {
    execute(db, "BEGIN");
    for (int32_t r = 0; r < kBlock; ++r) {
      bindRow(insert, r, 0, texts);
      if (sqlite3_step(insert) != SQLITE_DONE) sqliteFailure(db, "insert");
      sqlite3_reset(insert);
    }
    execute(db, "COMMIT");
  }
  sqlite3_finalize(insert);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kBlock);
}

// Blocks of 1,000 updates of every column by rowid, each block one
// transaction, over a table of 1,000 rows, alternating two rounds of values
// so that each block changes every row.
void BM_SqliteFileUpdate(benchmark::State& state) {
  sqlite3* db = openWriteFile();
  createWide(db, "updated");
  std::string sql = "INSERT INTO updated VALUES (?";
  for (int32_t c = 1; c < kWideColumns; ++c) sql += ", ?";
  sqlite3_stmt* insert = prepare(db, sql + ")");
  char texts[kWideColumns][kTextRoom];
  execute(db, "BEGIN");
  for (int32_t r = 0; r < kBlock; ++r) {
    bindRow(insert, r, 1, texts);
    if (sqlite3_step(insert) != SQLITE_DONE) sqliteFailure(db, "insert");
    sqlite3_reset(insert);
  }
  execute(db, "COMMIT");
  sqlite3_finalize(insert);
  sqlite3_stmt* update = prepare(db,
                                 "UPDATE updated SET c1 = ?1, c2 = ?2, c3 = ?3, c4 = ?4, c5 = ?5, "
                                 "c6 = ?6, c7 = ?7, c8 = ?8, c9 = ?9, c10 = ?10 WHERE rowid = ?11");
  int32_t round = 0;
  for (auto _ : state) {
    execute(db, "BEGIN");
    for (int32_t r = 0; r < kBlock; ++r) {
      bindRow(update, r, round, texts);
      sqlite3_bind_int64(update, kWideColumns + 1, r + 1);
      if (sqlite3_step(update) != SQLITE_DONE) sqliteFailure(db, "update");
      sqlite3_reset(update);
    }
    execute(db, "COMMIT");
    round = 1 - round;
  }
  sqlite3_finalize(update);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kBlock);
}

[[maybe_unused]] const bool kOverSqlite = addToSqliteRun([] {
  benchmark::RegisterBenchmark("BM_SqliteFileReadStored", BM_SqliteFileReadStored)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_SqliteFileReadFormatted", BM_SqliteFileReadFormatted)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_SqliteFileInsert", BM_SqliteFileInsert)
      ->Iterations(kAddIterations)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_SqliteFileUpdate", BM_SqliteFileUpdate)
      ->Unit(benchmark::kMillisecond);
  RatioReporter::addRatio("ReadRecords key 2 (gate) / SQLite reading the file", "BM_ReadKey2_OverSqlite",
                          "BM_SqliteFileReadStored");
  RatioReporter::addRatio("ReadRecords key 3 (gate) / SQLite reading it as text",
                          "BM_ReadKey3_OverSqlite", "BM_SqliteFileReadFormatted");
  RatioReporter::addRatio("AddRecords key 2 / SQLite inserts, one transaction",
                          "BM_AddKey2_OverSqlite/iterations:40", "BM_SqliteFileInsert/iterations:40");
  RatioReporter::addRatio("UpdateRecords key 2 (gate) / SQLite updates by rowid, one transaction",
                          "BM_UpdateKey2_OverSqlite", "BM_SqliteFileUpdate");
});

}  // namespace
}  // namespace qor::bench
