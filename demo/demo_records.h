#pragma once
// The demo's record steps: reads of the sample table, and changes to a copy of it.
#include "harness/dataset_harness.h"
#include "standin/host_context.h"
#include "standin/stand_in_host.h"
#include "standin/table_engine.h"

namespace qor::demo {

// Reads forwards and backwards, by record number, through a projection with
// a format override, and with missing-value codes. The number of failed calls.
int showReads(harness::DataSetHarness& dataset, standin::HostContext& ctx);

// Adds, updates (under a record lock) and deletes records of a copy of the
// table, alters a column's label and format, and reads the result back. The
// number of failed calls.
int showWrites(standin::StandInHost& host, standin::HostOwner& owner, standin::HostContext& ctx,
               const standin::Table& original);

}  // namespace qor::demo
