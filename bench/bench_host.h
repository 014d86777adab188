#pragma once
// One host for the whole benchmark process: the module keeps one
// host block, so every bench shares this host (made and bound on first use).
// Its tables live where bench_storage.h says: memory, or SQLite files.
#include <memory>

#include "1_host/host_vectors.h"
#include "bench/bench_storage.h"
#include "host/host.h"
#include "host/storage/sqlite/sqlite_storage.h"

namespace qor::bench {

// Benchmarks measure the host as it serves: no call records.
inline host::Host& benchHost() {
  static host::Host host = [] {
    if (benchStorage() == BenchStorage::kSqlite) {
      return host::Host(std::make_unique<host::SqliteStorage>(benchRoot()));
    }
    return host::Host();
  }();
  static const bool bound = (bindHostBlock(host.hostBlock()), host.recordCalls(false), true);
  (void)bound;
  return host;
}

}  // namespace qor::bench
