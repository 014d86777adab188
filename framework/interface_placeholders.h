#pragma once
// Interface AddRef and Release of the interface method tables. They belong
// to the client interface layer, which replaces these placeholders; until
// then they change nothing and answer 0.
#include <cstdint>

#include "framework/call_context.h"
#include "framework/custom_handle.h"

namespace qor {

int32_t interfaceAddRefPlaceholder(CustomHandle* handle, CallContext* ctx, int32_t* newCount);
int32_t interfaceReleasePlaceholder(CustomHandle* handle, CallContext* ctx, int32_t* newCount);

}  // namespace qor
