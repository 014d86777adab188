#pragma once
// Taking and releasing a component reference's lock: a fast path that works
// directly on the host's lock nodes and free list, and the host's own lock
// operations (kernel slots 196 and 195) whenever the fast path does not apply.
//
// The fast path makes plain reads and writes with no host call between its
// test and its claim. That is correct because the host runs module code on
// one thread at a time (the host's run token gives the same
// guarantee): no other thread can touch the lock or the free list while a
// gate is between those steps. A thread that must wait for a lock does so
// inside the host's take operation, which gives up the host's run token.
#include <cstdint>

#include "1_host/call_context.h"
#include "1_host/host_vectors.h"
#include "1_host/reference_lock.h"

namespace qor {

// True when a take's result means the lock is held by the caller.
inline bool lockObtained(int32_t takeResult) {
  return takeResult == kLockTaken || takeResult == kLockHeldRecursive;
}

namespace lock_paths {

// The rest of a take that the fast path does not finish: a claim whose status
// is not 0, a new node from the host, or the host's own take.
int32_t finishClaim(HostBlock* host, ReferenceLock* lock, LockNode* node);
int32_t takeWithoutFreeNode(HostBlock* host, ReferenceLock* lock);

// Claims `node` for `lock` on the fast path; the lock's status word.
[[gnu::always_inline]] inline int32_t claim(HostBlock* host, ReferenceLock* lock,
                                            LockNode* node) {
  lock->ownerNode = node;
  host->lockNodeFreeList = node->next;
  node->state = 2;
  node->held = 1;
  node->ownerThread = currentThreadId(host);
  node->self = node;
  node->lock = lock;
  return lock->status;
}

}  // namespace lock_paths

// Takes the lock; the result is 0 or 12304 when it is held, anything else
// when it is not (and then nothing is held).
[[gnu::always_inline]] inline int32_t takeReferenceLock(HostBlock* host, ReferenceLock* lock) {
  if (lock->eye == kFastLockEye && lock->ownerNode == nullptr) {
    LockNode* node = host->lockNodeFreeList;
    if (node == nullptr) return lock_paths::takeWithoutFreeNode(host, lock);
    int32_t status = lock_paths::claim(host, lock, node);
    if (status == kLockTaken) return status;
    return lock_paths::finishClaim(host, lock, node);
  }
  return kernel::takeLock(lock);
}

// Releases a lock the caller holds.
[[gnu::always_inline]] inline void releaseReferenceLock(HostBlock* host, ReferenceLock* lock) {
  LockNode* node = lock->ownerNode;
  if (lock->eye == kFastLockEye && node != nullptr && node->held == 1 &&
      node->ownerThread == currentThreadId(host) && node->waitField == 0) {
    node->next = host->lockNodeFreeList;
    host->lockNodeFreeList = node;
    node->state = 2;
    node->held = 0;
    lock->ownerNode = nullptr;
    return;
  }
  kernel::releaseLock(lock);
}

}  // namespace qor
