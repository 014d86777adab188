#pragma once
// The DataSet's component methods, each called as (component, context,
// arguments) through the framework's gates and call-block entries.
#include <cstdint>

#include "1_host/call_context.h"
#include "1_host/component.h"
#include "3_dataset/open_request.h"

namespace qor {

// Opens the table named by the request and fills the DataSet state.
MethodResult init(Component* component, CallContext* ctx, DataSetOpenRequest* request);
// Defines the columns of a table being created and reopens it for update.
MethodResult defineVariables(Component* component, CallContext* ctx,
                             const DefineVariablesBlock* parmblock);

// Property getters: copy a cached value of the open table.
MethodResult ContainerGet(Component* component, CallContext* ctx, void** value);
MethodResult NameGet(Component* component, CallContext* ctx, char** value);
MethodResult LabelGet(Component* component, CallContext* ctx, char** value);
MethodResult TypeGet(Component* component, CallContext* ctx, char** value);
MethodResult CompressionRoutineGet(Component* component, CallContext* ctx, char** value);
MethodResult DateCreatedGet(Component* component, CallContext* ctx, double* value);
MethodResult DateModifiedGet(Component* component, CallContext* ctx, double* value);
MethodResult RecordLengthGet(Component* component, CallContext* ctx, int32_t* value);
MethodResult BookmarkLengthGet(Component* component, CallContext* ctx, int32_t* value);
MethodResult IsIndexedGet(Component* component, CallContext* ctx, uint8_t* value);
MethodResult IsOffsetAddressableGet(Component* component, CallContext* ctx, uint8_t* value);
// The logical and physical record counts; kResultNotEntered without a table.
MethodResult GetRecordCounts(Component* component, CallContext* ctx, int32_t* logicalRecordCount,
                             int32_t* physicalRecordCount);
MethodResult GetRecordCounts_2(Component* component, CallContext* ctx, int32_t* logicalRecordCount,
                               int32_t* physicalRecordCount);

// Setters: change the table's label or type under exclusive access.
MethodResult LabelSet(Component* component, CallContext* ctx, const char* value);
MethodResult TypeSet(Component* component, CallContext* ctx, const char* value);

// Definitions of the visible columns as twelve arrays chosen by the mask;
// kResultNotEntered without a table.
MethodResult GetColumnDefs(Component* component, CallContext* ctx,
                           const ContextArray* fieldInclusionMask, int32_t* numberColumns,
                           ContextArray** columnNames, ContextArray** columnTypes,
                           ContextArray** columnLengths, ContextArray** columnLabels,
                           ContextArray** formatNames, ContextArray** formatWidths,
                           ContextArray** formatDecimals, ContextArray** formatLengths,
                           ContextArray** informatNames, ContextArray** informatWidths,
                           ContextArray** informatDecimals, ContextArray** sortedBy);

}  // namespace qor
