#pragma once
// The host's monitor, as the class entry receives it: its pool (for the class
// data), its module registry (for finding sibling modules) and its memory
// owner (for class objects).
#include "1_host/host_vectors.h"
#include "1_host/layout_check.h"
#include "1_host/memory_pool.h"

namespace qor {

// Three words: pool, module registry, memory owner.
struct Monitor {
  MemoryPool* pool;
  ModuleRegistry* moduleRegistry;
  MemoryOwner* memoryOwner;
};
QOR_CHECK_SIZE(Monitor, 12);

}  // namespace qor
