#include "2_framework/reference_locking.h"

namespace qor::lock_paths {

int32_t finishClaim(HostBlock* host, ReferenceLock* lock, LockNode* node) {
  int32_t status = lock->status;
  if (lockObtained(status)) return status;
  // A claim that reports another status is a lock not obtained: the node
  // goes back, so that the lock is not left held by a call that ends early.
  node->next = host->lockNodeFreeList;
  host->lockNodeFreeList = node;
  node->held = 0;
  lock->ownerNode = nullptr;
  return status;
}

int32_t takeWithoutFreeNode(HostBlock* host, ReferenceLock* lock) {
  LockNode* node = kernel::newLockNode();
  // Without a node there is no fast claim; the host's take decides.
  if (node == nullptr) return kernel::takeLock(lock);
  claim(host, lock, node);
  return finishClaim(host, lock, node);
}

}  // namespace qor::lock_paths
