#pragma once
// The DataSet teardown: closes the table and gives back everything the state holds.
#include <cstdint>

#include "framework/call_context.h"
#include "framework/component.h"

namespace qor {

// Always completes and returns 0; the component has no state afterwards.
int32_t dataSetTeardown(Component* component, CallContext* ctx);

}  // namespace qor
