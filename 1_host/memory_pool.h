#pragma once
// The host's storage: a MemoryPool is a host object whose first two entries
// allocate and release; a MemoryOwner is a host object whose first word is its pool.
#include <cstdint>

#include "1_host/layout_check.h"

namespace qor {

struct MemoryPool;
using PoolAllocate = void* (*)(MemoryPool* pool, int32_t size, int32_t flags);
using PoolRelease = void (*)(MemoryPool* pool, void* block, int32_t size, int32_t flags);

struct MemoryPool {
  PoolAllocate allocate;  // null when no storage is left
  PoolRelease release;
};
QOR_CHECK_SIZE(MemoryPool, 8);

struct MemoryOwner {
  MemoryPool* pool;
};

// Pool flags as the module passes them.
constexpr int32_t kPoolPlain = 2;           // released with its size and flags 0
constexpr int32_t kPoolCleared = 6;         // zero-filled; released with size -1 and flags 4
constexpr int32_t kReleasePlain = 0;
constexpr int32_t kReleaseCleared = 4;
constexpr int32_t kReleaseAnySize = -1;

inline void* poolAllocate(MemoryPool* pool, int32_t size, int32_t flags) {
  return pool->allocate(pool, size, flags);
}
inline void poolRelease(MemoryPool* pool, void* block, int32_t size, int32_t flags) {
  pool->release(pool, block, size, flags);
}
// A block obtained with kPoolCleared, released as such.
inline void poolReleaseCleared(MemoryPool* pool, void* block) {
  pool->release(pool, block, kReleaseAnySize, kReleaseCleared);
}

}  // namespace qor
