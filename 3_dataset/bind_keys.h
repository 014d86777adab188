#pragma once
// Bind keys: keys 0 to 4 are predefined, user keys from 5 each name a
// projection of the client's chosen columns.
#include <cstdint>

#include "1_host/call_context.h"
#include "1_host/component.h"
#include "3_dataset/dataset_state.h"
#include "3_dataset/projection.h"

namespace qor {

enum PredefinedKey : int32_t {
  kKeyStoredAndFormatted = 0,
  kKeyReserved = 1,
  kKeyStored = 2,
  kKeyFormatted = 3,
  kKeyNoProjection = 4,
};

// Whether bindKey names a key issued so far: a predefined one or one ProjectColumns made.
inline bool bindKeyIssued(const DataSetState* state, int32_t bindKey) {
  return bindKey >= 0 && bindKey < state->bindKeyCount;
}

// Allocates the 30-entry table on first use; 0 or kResultNoStorage.
MethodResult ensureBindKeys(Component* component);

// Gives back a projection, its arrays and the override formats it captured.
void releaseProjection(Component* component, Projection* projection);

// Loads the display formats of all visible columns once per DataSet.
EngineCode loadDisplayFormats(Component* component);

// First read through a user key: finds its usable columns, applies its
// overrides and loads the formats it needs. Raised engine codes on failure,
// after which the projection is as before.
MethodResult prepareProjection(Component* component, CallContext* ctx, Projection* projection);

// Later reads: puts the captured override formats in place, keeping the
// column's current own format to restore.
void applyProjection(Component* component, Projection* projection);

// After a read, successful or not: captures the overrides once and puts the
// columns' own formats back.
void restoreProjection(Component* component, Projection* projection);

// Creates a user key over the client's columns; kResultNotEntered without a
// table, kResultOutOfRange for arguments that do not fit.
MethodResult ProjectColumns(Component* component, CallContext* ctx, int32_t numberColumns,
                            const ContextArray* projectedColumns,
                            const ContextArray* overrideFormatNames,
                            const ContextArray* overrideFormatWidths,
                            const ContextArray* overrideFormatDecimals,
                            const ContextArray* overrideInformatNames,
                            const ContextArray* overrideInformatWidths,
                            const ContextArray* overrideInformatDecimals, int32_t* bindKey,
                            int32_t* status);

}  // namespace qor
