#pragma once
// The library's one source of memory: counted, and able to fail on purpose
// (qorPlatformPlanAllocationFailure) so that every allocating call can be
// swept through its failure paths.
#include <cstddef>

namespace qor::platform {

// A block of size bytes (at least one); none when the planned failure hits or memory is out.
void* allocateBlock(size_t size) noexcept;
// As allocateBlock, zero-filled.
void* allocateClearedBlock(size_t size) noexcept;
// Gives back a block of allocateBlock; none is accepted.
void releaseBlock(void* block) noexcept;

}  // namespace qor::platform
