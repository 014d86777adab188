#pragma once
// The demo's record steps, made as a client program makes them: through the
// V1M1 function table of an interface the host's dual-interface runtime
// handed out. Reads of the sample table, and changes to a copy of it.
#include "host/runtime/dual_runtime.h"
#include "host/contexts/host_context.h"
#include "host/host.h"
#include "host/engine/table_engine.h"

namespace qor::demo {

// Reads forwards and backwards, by record number, through a projection with
// a format override, and with missing-value codes, on the V1M1 interface
// `dataset`. The number of failed calls.
int showReads(void* dataset);

// The member name of the copy that showWrites changes (in the original's library).
constexpr const char* kCopyMember = "CLASSNEW";

// Opens a copy of the table (init through its gate), takes its own V1M1
// interface from `runtime`, adds, updates (under a record lock) and deletes
// records, alters a column's label and format, reads the result back,
// closes through the Close slot and releases the interface. The number of
// failed calls.
int showWrites(host::Host& host, host::HostOwner& owner, host::HostContext& ctx,
               host::DualRuntimeHost& runtime, const host::Table& original);

}  // namespace qor::demo
