#pragma once
// The call-block table's own entries: AddRef and Release of the target
// component reference. The method entries come from the method catalog.
#include "1_host/call_block.h"

namespace qor {

// Positions in the callBlockTable.
constexpr int kCallBlockAddRef = 0;
constexpr int kCallBlockRelease = 1;

// Adds 1 to the target reference's count, stores the new count where the
// first argument points (when that is not null); result 0.
void callBlockAddRef(CallBlock* block);

// Subtracts 1 and stores the new count the same way; at 0 the result is
// destroyComponentReference's, otherwise 0.
void callBlockRelease(CallBlock* block);

}  // namespace qor
