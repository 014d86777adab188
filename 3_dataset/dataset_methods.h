#pragma once
// The DataSet's component methods, each called as (component, context,
// arguments) through the framework's gates and call-block entries.
#include <cstdint>

#include "1_host/call_context.h"
#include "1_host/component.h"
#include "3_dataset/open_request.h"

namespace qor {

// Opens the table named by the request and fills the DataSet state.
int32_t init(Component* component, CallContext* ctx, DataSetOpenRequest* request);
// Defines the columns of a table being created and reopens it for update.
int32_t defineVariables(Component* component, CallContext* ctx,
                        const DefineVariablesBlock* parmblock);

// Property getters: copy a cached value of the open table.
int32_t ContainerGet(Component* component, CallContext* ctx, void** value);
int32_t NameGet(Component* component, CallContext* ctx, char** value);
int32_t LabelGet(Component* component, CallContext* ctx, char** value);
int32_t TypeGet(Component* component, CallContext* ctx, char** value);
int32_t CompressionRoutineGet(Component* component, CallContext* ctx, char** value);
int32_t DateCreatedGet(Component* component, CallContext* ctx, double* value);
int32_t DateModifiedGet(Component* component, CallContext* ctx, double* value);
int32_t RecordLengthGet(Component* component, CallContext* ctx, int32_t* value);
int32_t BookmarkLengthGet(Component* component, CallContext* ctx, int32_t* value);
int32_t IsIndexedGet(Component* component, CallContext* ctx, uint8_t* value);
int32_t IsOffsetAddressableGet(Component* component, CallContext* ctx, uint8_t* value);
// The logical and physical record counts; kResultNotEntered without a table.
int32_t GetRecordCounts(Component* component, CallContext* ctx, int32_t* logicalRecordCount,
                        int32_t* physicalRecordCount);
int32_t GetRecordCounts_2(Component* component, CallContext* ctx, int32_t* logicalRecordCount,
                          int32_t* physicalRecordCount);

// Setters: change the table's label or type under exclusive access.
int32_t LabelSet(Component* component, CallContext* ctx, const char* value);
int32_t TypeSet(Component* component, CallContext* ctx, const char* value);

// Definitions of the visible columns as twelve arrays chosen by the mask;
// kResultNotEntered without a table.
int32_t GetColumnDefs(Component* component, CallContext* ctx,
                      const ContextArray* fieldInclusionMask, int32_t* numberColumns,
                      ContextArray** columnNames, ContextArray** columnTypes,
                      ContextArray** columnLengths, ContextArray** columnLabels,
                      ContextArray** formatNames, ContextArray** formatWidths,
                      ContextArray** formatDecimals, ContextArray** formatLengths,
                      ContextArray** informatNames, ContextArray** informatWidths,
                      ContextArray** informatDecimals, ContextArray** sortedBy);

}  // namespace qor
