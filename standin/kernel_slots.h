#pragma once
// The kernel vector (0) of the stand-in host: trace, lock nodes and locks,
// module lookup, thread records and character conversion.
//
// Every slot first goes through StandInHost::enter(); when a failure is
// planned, slots answering int32 give the planned code without doing their
// work, slot 148 gives a null node and the trace slot keeps its line anyway.
// Slot 196 counts re-entries by the owning thread in the node's `held` word.
#include "standin/stand_in_host.h"

namespace qor::standin {

struct KernelSlots {
  // Puts the kernel slots the module uses into the host's vector 0.
  static void install(StandInHost& host);

 private:
  // Slot 349; reads the host's configured record.
  static int32_t threadRecord(uint32_t vector, uint32_t slot, uint32_t threadId, ThreadRecord* out);
};

}  // namespace qor::standin
