#pragma once
// The kernel vector (0) of the host: trace, lock nodes and locks,
// module lookup, thread records and character conversion.
//
// Every slot first goes through Kernel::enter(); when a failure is
// planned, slots answering int32 give the planned code without doing their
// work, slot 148 gives a null node and the trace slot keeps its line anyway.
// Slot 196 counts re-entries by the owning thread in the node's `held` word.
// A lock held by another thread: when the caller holds the host's run token,
// slot 196 marks the holder's node (its wait field, so that the holder's
// release comes to slot 195) and waits with the token given up until the
// lock is free; without the token it refuses with kHostLockHeldElsewhere.
//
// Slots 176 and 167 (client work items) are not among these: a WorkDispatcher
// (work_dispatcher.h) puts them in while it lives.
#include "host/kernel/kernel.h"

namespace qor::host {

struct KernelSlots {
  // Puts the kernel slots the module uses into the host's vector 0.
  static void install(Kernel& host);

 private:
  // Slot 349; reads the host's configured record.
  static int32_t threadRecord(uint32_t vector, uint32_t slot, uint32_t threadId, ThreadRecord* out);
  // Slots 196 and 195.
  static int32_t takeLock(uint32_t vector, uint32_t slot, ReferenceLock* lock, int32_t mode);
  static int32_t releaseLock(uint32_t vector, uint32_t slot, ReferenceLock* lock);
};

}  // namespace qor::host
