#pragma once
// Creating a DataSet component with its component reference, link block and
// DataSet state.
#include <cstdint>

#include "1_host/call_context.h"
#include "1_host/class_object.h"
#include "1_host/component.h"

namespace qor {

// A component from the pool of the context's memory owner, wrapped by the
// host in a component reference that carries, besides the caller's count,
// one count for the component and one for the link block. 0 with the
// reference stored at the out address; otherwise the failure's code, with
// everything made so far undone and nothing stored.
int32_t DataSetClassNew(ClassObject* classObject, CallContext* ctx,
                        ComponentReference** referenceOut);

}  // namespace qor
