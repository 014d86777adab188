#pragma once
// The DataSet's write-side methods: add, update and delete records, change
// the access mode, alter a column's definition.
#include <cstdint>

#include "1_host/call_context.h"
#include "1_host/component.h"

namespace qor {

// Appends records from stored values (key 2) or from texts through input formats (key 3).
MethodResult AddRecords(Component* component, CallContext* ctx, int32_t bindKey,
                        const ContextArray* numericValues, const ContextArray* missingNumericValues,
                        const ContextArray* characterValues, ContextArray** bookmarks,
                        int32_t* status);

// Rewrites the cells selected by change flags of the records named by bookmarks.
MethodResult UpdateRecords(Component* component, CallContext* ctx, const ContextArray* bookmarks,
                           int32_t bindKey, const ContextArray* changedNumericValues,
                           const ContextArray* numericValues,
                           const ContextArray* missingNumericValues,
                           const ContextArray* changedCharacterValues,
                           const ContextArray* characterValues, int32_t* methodStatus,
                           ContextArray** recordStatus);

// Deletes the records named by bookmarks, with a status per record.
MethodResult DeleteRecords(Component* component, CallContext* ctx, const ContextArray* bookmarks,
                           int32_t* status, ContextArray** recordStatus);

// Switches the open table between reading (0) and updating (1).
MethodResult ChangeMode(Component* component, CallContext* ctx, int32_t mode);

// Renames, relabels and reformats one column under exclusive access.
MethodResult AlterColumnDef(Component* component, CallContext* ctx, const char* colName,
                            const char* newColName, const char* colLabel, const char* formatName,
                            int32_t formatWidth, int32_t formatDecimal, const char* informatName,
                            int32_t informatWidth, int32_t informatDecimal);
MethodResult AlterColumnDef_2(Component* component, CallContext* ctx, const char* colName,
                              const char* newColName, const char* colLabel, const char* formatName,
                              int16_t formatWidth, int16_t formatDecimal, const char* informatName,
                              int16_t informatWidth, int16_t informatDecimal);

}  // namespace qor
