#pragma once
// The per-reference lock and the host's lock nodes it borrows on the fast path.
#include <cstdint>

#include "1_host/layout_check.h"

namespace qor {

struct ReferenceLock;

// A host lock node; nodes are recycled through the host's free list.
struct LockNode {
  LockNode* next;
  LockNode* self;          // the node itself while it holds a lock
  uint32_t ownerThread;
  ReferenceLock* lock;
  int32_t waitField;       // non-zero: only the host may release
  int32_t state;
  int32_t held;
};
QOR_CHECK_SIZE(LockNode, 28);

constexpr uint32_t kFastLockEye = 0x4239256;

// Answers of a lock take, from the host or the fast path: these two mean the
// caller holds the lock, any other that it does not.
constexpr int32_t kLockTaken = 0;
constexpr int32_t kLockHeldRecursive = 12304;

struct ReferenceLock {
  uint32_t eye;            // kFastLockEye admits the fast path
  int32_t status;          // what a fast-path take reports
  LockNode* ownerNode;     // null when free
};
QOR_CHECK_SIZE(ReferenceLock, 12);

}  // namespace qor
