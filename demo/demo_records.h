#pragma once
// The demo's record steps, made as a client program makes them: through the
// V1M1 function table of an interface the host's dual-interface runtime
// handed out. Reads of the sample table, and changes to a copy of it.
#include "standin/dual_runtime.h"
#include "standin/host_context.h"
#include "standin/stand_in_host.h"
#include "standin/table_engine.h"

namespace qor::demo {

// Reads forwards and backwards, by record number, through a projection with
// a format override, and with missing-value codes, on the V1M1 interface
// `dataset`. The number of failed calls.
int showReads(void* dataset);

// The member name of the copy that showWrites changes (library WORK).
constexpr const char* kCopyMember = "CLASSNEW";

// Opens a copy of the table (init through its gate), takes its own V1M1
// interface from `runtime`, adds, updates (under a record lock) and deletes
// records, alters a column's label and format, reads the result back,
// closes through the Close slot and releases the interface. The number of
// failed calls.
int showWrites(standin::StandInHost& host, standin::HostOwner& owner, standin::HostContext& ctx,
               standin::DualRuntimeHost& runtime, const standin::Table& original);

}  // namespace qor::demo
