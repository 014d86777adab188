#pragma once
// What the write side stores: values taken from the client's arrays, and
// texts converted through the columns' input formats.
#include <cstdint>

#include "1_host/call_context.h"
#include "1_host/component.h"
#include "3_dataset/dataset_state.h"
#include "3_dataset/record_status.h"

namespace qor {

// A numeric column holds one double.
constexpr int32_t kNumericLength = sizeof(double);

// The text of cell (row, column), or null; its length before the terminator.
const char* cellText(const ContextArray* array, int32_t row, int32_t column);

// The double stored for a numeric cell: the missing value its code names when
// codes are given and the cell's code is one, else the cell's double.
double numericCell(const ContextArray* values, const ContextArray* codes, int32_t row,
                   int32_t column);

// Non-zero when a change-flag array is given and cell (row, column) is flagged
// 0; an array whose second extent is 0 means every cell changes.
bool cellUnchanged(const ContextArray* flags, int32_t row, int32_t column);

// True when an array the write reads for `rows` records and `columns` columns
// has room for all of them (an array read for no column is never read).
bool holdsCells(const ContextArray* array, int32_t rows, int32_t columns);

// True when the array is there and cell (row, column) lies inside its extents.
bool holdsCell(const ContextArray* array, int32_t row, int32_t column);

// Whether a numeric cell's double is read: not when codes are given and the
// cell's code names a missing value, which is stored instead.
bool readsNumericValue(const ContextArray* codes, int32_t row, int32_t column);

// Loads the input formats of all visible columns once per DataSet.
EngineCode loadInputFormats(Component* component);

// The conversion buffer, large enough for the longest converted value;
// kResultNoStorage when it cannot be had.
MethodResult ensureRecordBuffer(Component* component);

// Converts a text through the column's input format into the record buffer
// and stores it in the record being built; an engine code on failure.
EngineCode storeConverted(Component* component, InformatRequest* request, int32_t column,
                          const char* text);

// The client's arrays a write reads. Change flags that are absent select
// every cell, as an add needs.
struct WriteInputs {
  const ContextArray* changedNumericValues;
  const ContextArray* numericValues;
  const ContextArray* missingNumericValues;
  const ContextArray* changedCharacterValues;
  const ContextArray* characterValues;
};

// Stores the selected stored values of record `row` into the record being
// built; an engine code on failure.
EngineCode storeValues(const DataSetState* state, int32_t row, const WriteInputs& in);

// Converts and stores the selected texts of record `row`; an engine code on failure.
EngineCode storeTexts(Component* component, InformatRequest* request, int32_t row,
                      const WriteInputs& in);

// Per-record codes of updates and deletes, from the engine's answer to the
// positioning or to the rewrite (or delete).
RecordStatus positioningStatus(EngineCode rc);

// Ends an update or delete of several records: with some records done and
// some failed, the codes stay and the result is 0; with all done, the codes
// shrink to none; with none done, they shrink and the first error is reported
// (an invalid bookmark with its text). A shrink that fails ends the call with
// the service's result and leaves the codes as they were.
MethodResult finishRecordStatus(CallContext* ctx, bool anyDone, int32_t failedSome,
                                EngineCode firstError, ContextArray** recordStatus);
RecordStatus changeStatus(EngineCode rc);

}  // namespace qor
