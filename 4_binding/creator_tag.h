#pragma once
// The creator tag of class objects and components: a copy of the creating
// thread's record (kernel slot 349).
#include <cstdint>

#include "1_host/component.h"
#include "1_host/memory_pool.h"

namespace qor {

// Fills tag from the running thread's record, with a private copy of its
// bytes from pool (flags 2). A refused record leaves the tag empty (true); a
// copy that cannot be had leaves the bytes null and answers false.
bool copyCreatorTag(MemoryPool* pool, CreatorTag* tag);

// Gives the tag's copy back to pool (its length, flags 0), when there is one.
void releaseCreatorTag(MemoryPool* pool, CreatorTag* tag);

}  // namespace qor
