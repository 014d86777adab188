#pragma once
// Interface AddRef and interface Release: entries 0 and 1 of both interface
// method tables, called by the host with a CustomHandle and a CallContext.
// They count the handle's reference count with plain increments and
// decrements, not interlocked: calls on one handle must not overlap.
#include <cstdint>

#include "1_host/call_context.h"
#include "1_host/custom_handle.h"

namespace qor {

// Adds 1 to the handle's count and stores the new count in *newCount when
// newCount is not null; returns 0.
int32_t interfaceAddRef(CustomHandle* handle, CallContext* ctx, int32_t* newCount);

// Subtracts 1 and stores the new count likewise; returns 0 while the count is
// not 0. At 0 the host destroys the handle (objectServices entry 6) and its
// answer is the result.
int32_t interfaceRelease(CustomHandle* handle, CallContext* ctx, int32_t* newCount);

}  // namespace qor
