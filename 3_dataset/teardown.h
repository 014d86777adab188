#pragma once
// The DataSet teardown: closes the table and gives back everything the state holds.
#include <cstdint>

#include "1_host/call_context.h"
#include "1_host/component.h"

namespace qor {

// Gives back the display and input formats loaded into the descriptions of
// the visible columns and clears formatsLoaded and informatsLoaded, so that
// they are loaded again when next needed. Needs the open table.
void releaseLoadedFormats(Component* component);

// Always completes and returns 0; the component has no state afterwards.
MethodResult dataSetTeardown(Component* component, CallContext* ctx);

}  // namespace qor
