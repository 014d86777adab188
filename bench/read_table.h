#pragma once
// The read benchmarks' table, WIDE: 100,000 wide records made once per
// process in the bench host. The DataSet's reads and their floors read it;
// over SQLite the SQLite reference reads the same rows from its file.
#include <cstdint>

#include "bench/bench_host.h"
#include "bench/wide_table.h"

namespace qor::bench {

constexpr int32_t kReadRecords = 100000;
constexpr const char* kReadTable = "WIDE";

inline void makeReadTable() {
  static const bool made = (makeWideTable(benchHost().engine(), kReadTable, kReadRecords), true);
  (void)made;
}

}  // namespace qor::bench
