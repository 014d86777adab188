// SQLite doing the work of the DataSet benchmarks on the same rows, as the
// reference they are measured against: an in-memory database, prepared
// statements, 1,000-row blocks read into arrays with one allocated copy per
// text, and blocks of 1,000 inserts or updates in one transaction each.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/ratio_reporter.h"
#include "bench/wide_table.h"

namespace qor::bench {
namespace {

constexpr int32_t kRecords = 100000;  // as the read benchmarks' table
constexpr int32_t kBlock = 1000;
constexpr int kAddIterations = 40;    // as the add benchmarks

[[noreturn]] void sqliteFailure(sqlite3* db, const char* what) {
  std::fprintf(stderr, "sqlite reference: %s: %s\n", what, sqlite3_errmsg(db));
  std::abort();
}

void execute(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) sqliteFailure(db, sql);
}

sqlite3_stmt* prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) sqliteFailure(db, sql);
  return statement;
}

// A table like the benchmarks' wide table: c1, c3, ... numbers, c2, c4, ... texts.
void createWide(sqlite3* db, const char* name) {
  std::string sql = std::string("CREATE TABLE ") + name + " (";
  for (int32_t c = 0; c < kWideColumns; ++c)
    sql += "c" + std::to_string(c + 1) + (c % 2 == 0 ? " REAL" : " TEXT") +
           (c + 1 < kWideColumns ? ", " : ")");
  execute(db, sql.c_str());
}

std::string insertSql(const char* name) {
  std::string sql = std::string("INSERT INTO ") + name + " VALUES (";
  for (int32_t c = 0; c < kWideColumns; ++c) sql += c + 1 < kWideColumns ? "?, " : "?)";
  return sql;
}

// The values of makeWideTable's record r.
void bindWideRecord(sqlite3_stmt* statement, int32_t r, char (*texts)[16]) {
  for (int32_t c = 0; c < kWideColumns; ++c) {
    if (c % 2 == 0) {
      sqlite3_bind_double(statement, c + 1, r * 1.25 + c);
    } else {
      int length = std::snprintf(texts[c], sizeof texts[c], "text%d", r % 977);
      sqlite3_bind_text(statement, c + 1, texts[c], length, SQLITE_STATIC);
    }
  }
}

struct ReadDatabase {
  sqlite3* db = nullptr;
  ReadDatabase() {
    if (sqlite3_open(":memory:", &db) != SQLITE_OK) sqliteFailure(db, "open");
    createWide(db, "wide");
    execute(db, "BEGIN");
    sqlite3_stmt* insert = prepare(db, insertSql("wide").c_str());
    char texts[kWideColumns][16];
    for (int32_t r = 0; r < kRecords; ++r) {
      bindWideRecord(insert, r, texts);
      if (sqlite3_step(insert) != SQLITE_DONE) sqliteFailure(db, "insert");
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    execute(db, "COMMIT");
  }
  ~ReadDatabase() { sqlite3_close(db); }
  static ReadDatabase& get() {
    static ReadDatabase database;
    return database;
  }
  // A copy of its own for the updates, so that the reads' rows stay as made.
  static ReadDatabase& forUpdates() {
    static ReadDatabase database;
    return database;
  }
};

// One allocated, terminated copy of a column's text.
char* copyText(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  int length = sqlite3_column_bytes(statement, column);
  char* copy = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
  std::memcpy(copy, text, static_cast<size_t>(length));
  copy[length] = '\0';
  return copy;
}

// Reads consecutive 1,000-row blocks with one statement, starting over after
// the end. Numeric columns go to a double array unless `formatted`, when every
// value arrives as text (numbers as F10.2 would show them).
void readBlocks(benchmark::State& state, const char* sql, bool formatted) {
  ReadDatabase& database = ReadDatabase::get();
  sqlite3_stmt* statement = prepare(database.db, sql);
  const int numericColumns = formatted ? 0 : kWideColumns / 2;
  const int textColumns = kWideColumns - numericColumns;
  int64_t rows = 0;
  for (auto _ : state) {
    auto* numbers = static_cast<double*>(std::malloc(sizeof(double) * kBlock * numericColumns + 1));
    auto* texts = static_cast<char**>(std::malloc(sizeof(char*) * kBlock * textColumns));
    int32_t read = 0;
    for (; read < kBlock; ++read) {
      if (sqlite3_step(statement) != SQLITE_ROW) {
        sqlite3_reset(statement);
        break;
      }
      int n = 0, t = 0;
      for (int c = 0; c < kWideColumns; ++c) {
        if (!formatted && c % 2 == 0) numbers[read * numericColumns + n++] = sqlite3_column_double(statement, c);
        else texts[read * textColumns + t++] = copyText(statement, c);
      }
    }
    benchmark::DoNotOptimize(numbers);
    for (int32_t i = 0; i < read * textColumns; ++i) std::free(texts[i]);
    std::free(texts);
    std::free(numbers);
    rows += read;
  }
  sqlite3_finalize(statement);
  state.SetItemsProcessed(rows);
}

void BM_SqliteReadStored(benchmark::State& state) {
  readBlocks(state, "SELECT c1, c2, c3, c4, c5, c6, c7, c8, c9, c10 FROM wide", false);
}

void BM_SqliteReadFormatted(benchmark::State& state) {
  readBlocks(state,
             "SELECT printf('%10.2f', c1), c2, printf('%10.2f', c3), c4, printf('%10.2f', c5), c6,"
             " printf('%10.2f', c7), c8, printf('%10.2f', c9), c10 FROM wide",
             true);
}

// Blocks of 1,000 inserts, each block one transaction, into a growing table.
void BM_SqliteInsert(benchmark::State& state) {
  sqlite3* db = nullptr;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK) sqliteFailure(db, "open");
  createWide(db, "growing");
  sqlite3_stmt* insert = prepare(db, insertSql("growing").c_str());
  char texts[kWideColumns][16];
  for (auto _ : state) {
    execute(db, "BEGIN");
    for (int32_t r = 0; r < kBlock; ++r) {
      bindWideRecord(insert, r, texts);
      if (sqlite3_step(insert) != SQLITE_DONE) sqliteFailure(db, "insert");
      sqlite3_reset(insert);
    }
    execute(db, "COMMIT");
  }
  sqlite3_finalize(insert);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kBlock);
}

// Blocks of 1,000 updates of every column by rowid, each block one transaction.
void BM_SqliteUpdate(benchmark::State& state) {
  ReadDatabase& database = ReadDatabase::forUpdates();
  sqlite3_stmt* update = prepare(database.db,
                                 "UPDATE wide SET c1 = ?1, c2 = ?2, c3 = ?3, c4 = ?4, c5 = ?5, "
                                 "c6 = ?6, c7 = ?7, c8 = ?8, c9 = ?9, c10 = ?10 WHERE rowid = ?11");
  char texts[kWideColumns][16];
  int32_t round = 0;
  for (auto _ : state) {
    execute(database.db, "BEGIN");
    for (int32_t r = 0; r < kBlock; ++r) {
      bindWideRecord(update, r + round, texts);
      sqlite3_bind_int64(update, kWideColumns + 1, r + 1);
      if (sqlite3_step(update) != SQLITE_DONE) sqliteFailure(database.db, "update");
      sqlite3_reset(update);
    }
    execute(database.db, "COMMIT");
    round = (round + 1) % 2;
  }
  sqlite3_finalize(update);
  state.SetItemsProcessed(state.iterations() * kBlock);
}

BENCHMARK(BM_SqliteReadStored)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteReadFormatted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteInsert)->Iterations(kAddIterations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteUpdate)->Unit(benchmark::kMillisecond);

[[maybe_unused]] const bool kRatios = [] {
  RatioReporter::addRatio("ReadRecords key 2 (gate) / SQLite read", "BM_ReadKey2",
                          "BM_SqliteReadStored");
  RatioReporter::addRatio("ReadRecords key 3 (gate) / SQLite read as text", "BM_ReadKey3",
                          "BM_SqliteReadFormatted");
  RatioReporter::addRatio("AddRecords key 2 / SQLite insert", "BM_AddKey2/iterations:40",
                          "BM_SqliteInsert/iterations:40");
  RatioReporter::addRatio("UpdateRecords key 2 / SQLite update", "BM_UpdateKey2",
                          "BM_SqliteUpdate");
  return true;
}();

}  // namespace
}  // namespace qor::bench
