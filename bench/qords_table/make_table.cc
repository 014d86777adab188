// Makes the table bench/qords_vs_sqlite3.sh reads: ROWS records of five
// numeric and five character columns, in the SQLite library file of LIBRARY
// under ROOT, through the host's engine (as the host keeps any table).
//
//   qords_bench_table ROOT LIBRARY.MEMBER ROWS
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include "host/engine/table_engine.h"
#include "host/host.h"
#include "host/storage/sqlite/sqlite_storage.h"

namespace {

using qor::host::ColumnSpec;

// Writes are kept in units of this many records (one storage call each).
constexpr long kRecordsPerUnit = 100000;

// Pads with zeros to at least seven digits: padded("name", 42) gives "name0000042", 11 characters
// in a column of 12. "C" with seven digits fills the 8 of Code exactly.
std::string padded(const char* prefix, long number) {
  char text[64];
  std::snprintf(text, sizeof text, "%s%07ld", prefix, number);
  return text;
}

// Returns the exit code, 1 for a name without a dot. Storage failures are thrown instead, for main
// to report.
int make(const std::string& root, const std::string& name, long rows) {
  // The first dot splits the name: "BENCH.T1" gives library "BENCH" and member "T1".
  size_t dot = name.find('.');
  if (dot == std::string::npos) {
    std::fprintf(stderr, "qords_bench_table: '%s' is not LIBRARY.MEMBER\n", name.c_str());
    return 1;
  }
  qor::host::Host host(std::make_unique<qor::host::SqliteStorage>(root));
  qor::host::TableSpec spec;
  spec.library = name.substr(0, dot);
  spec.member = name.substr(dot + 1);
  spec.label = "qords benchmark table";
  // Type and length stay at ColumnSpec's defaults here, while the character helper sets both.
  auto numeric = [](const char* column, const char* format, int16_t width, int16_t decimals) {
    ColumnSpec c;
    c.name = column;
    c.format = format;
    c.formatWidth = width;
    c.formatDecimals = decimals;
    return c;
  };
  auto character = [](const char* column, int32_t length) {
    ColumnSpec c;
    c.name = column;
    c.type = qor::kCharacterColumn;
    c.length = length;
    return c;
  };
  // appendRecord below passes its values in this same order, so a column added or moved here must
  // change there too.
  spec.columns = {numeric("Id", "F", 8, 0),      character("Name", 12),
                  numeric("Half", "F", 10, 1),   character("City", 16),
                  numeric("Third", "BEST", 12, 0), character("Code", 8),
                  numeric("Group", "F", 4, 0),   character("Note", 24),
                  numeric("Day", "DATE", 9, 0),  character("Flag", 1)};
  qor::host::TableEngine& engine = host.engine();
  qor::host::Table& table = engine.createTable(spec);
  // With 250,000 rows the units start at 1, 100,001 and 200,001, and the inner test against rows
  // ends the last one early. Zero rows leaves the table without records.
  for (long first = 1; first <= rows; first += kRecordsPerUnit) {
    if (!engine.storage().beginCall().ok()) throw std::runtime_error("the storage refused a call");
    for (long i = first; i < first + kRecordsPerUnit && i <= rows; ++i) {
      // Record 7 holds Half 3.5, "city 0000007" and Flag "Y". The remainders make values repeat:
      // 997 cities, 100 codes, 1,000 groups and days from 18000 to 22999.
      engine.appendRecord(table, {double(i), padded("name", i), i / 2.0, padded("city ", i % 997),
                                  i / 3.0, padded("C", i % 100), double(i % 1000),
                                  padded("a longer note ", i), double(18000 + i % 5000),
                                  std::string(i % 2 ? "Y" : "N")});
    }
    // Checked as well as beginCall, so a unit that could not be kept ends the program with an
    // error rather than exit code 0.
    if (!engine.storage().endCall().ok()) throw std::runtime_error("the storage could not keep the records");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: qords_bench_table ROOT LIBRARY.MEMBER ROWS\n");
    return 1;
  }
  // The host is local to make(), so it is destroyed during unwinding before the message is
  // printed.
  try {
    return make(argv[1], argv[2], std::atol(argv[3]));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qords_bench_table: %s\n", e.what());
    return 1;
  }
}
