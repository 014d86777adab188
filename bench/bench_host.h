#pragma once
// One host for the whole benchmark process: the module keeps one
// host block, so every bench shares this host (made and bound on first use).
#include "1_host/host_vectors.h"
#include "host/host.h"

namespace qor::bench {

// Benchmarks measure the host as it serves: no call records.
inline host::Host& benchHost() {
  static host::Host host;
  static const bool bound = (bindHostBlock(host.hostBlock()), host.recordCalls(false), true);
  (void)bound;
  return host;
}

}  // namespace qor::bench
