#pragma once
// The benchmarks' table: 10 columns, alternately numeric (F10.2, informat F)
// and character (12 bytes, informat $), in the library of the bench storage.
#include <string>
#include <vector>

#include "bench/bench_storage.h"
#include "host/engine/table_engine.h"
#include "host/kernel/call_bracket.h"
#include "host/kernel/kernel.h"

namespace qor::bench {

constexpr int32_t kWideColumns = 10;

inline host::TableSpec wideTableSpec(const std::string& member) {
  host::TableSpec spec;
  spec.library = benchLibrary();
  spec.member = member;
  for (int32_t c = 0; c < kWideColumns; ++c) {
    host::ColumnSpec column;
    column.name = "C" + std::to_string(c + 1);
    bool numeric = c % 2 == 0;
    column.type = numeric ? kNumericColumn : kCharacterColumn;
    column.length = numeric ? 8 : 12;
    column.format = numeric ? "F" : "";
    column.formatWidth = numeric ? 10 : 0;
    column.formatDecimals = numeric ? 2 : 0;
    column.informat = numeric ? "F" : "$";
    spec.columns.push_back(column);
  }
  return spec;
}

// A wide table of `records` records: numbers r * 1.25 + c, texts cycling
// through 977 values. One call makes it: over SQLite, one transaction, not
// one commit per record.
inline host::Table& makeWideTable(host::TableEngine& engine, const std::string& member,
                                     int32_t records) {
  host::CallBracket bracket(host::Kernel::current().callBrackets());
  host::Table& table = engine.createTable(wideTableSpec(member));
  std::vector<host::Value> values(kWideColumns);
  for (int32_t r = 0; r < records; ++r) {
    for (int32_t c = 0; c < kWideColumns; ++c) {
      if (c % 2 == 0) values[c] = r * 1.25 + c;
      else values[c] = "text" + std::to_string(r % 977);
    }
    engine.appendRecord(table, values);
  }
  return table;
}

}  // namespace qor::bench
