// AddRecords: appends a block of records, from stored values (key 2) or from
// texts through the columns' input formats (key 3), stopping at the first
// failure with the bookmarks of the records added so far.
#include <cstring>

#include "2_framework/error_report.h"
#include "3_dataset/bind_keys.h"
#include "3_dataset/dataset_state.h"
#include "3_dataset/error_texts.h"
#include "3_dataset/padded_text.h"
#include "3_dataset/record_values.h"
#include "3_dataset/write_methods.h"

namespace qor {

namespace {

int32_t firstExtentOf(const ContextArray* array) { return array ? array->firstExtent : 0; }

// Every array the key reads must hold n records and the columns of its role.
bool inputsFit(const DataSetState* state, int32_t bindKey, int32_t n,
               const ContextArray* numericValues, const ContextArray* missingNumericValues,
               const ContextArray* characterValues) {
  if (bindKey == kKeyFormatted) return holdsCells(characterValues, n, state->columnCount);
  bool codesGiven = missingNumericValues != nullptr && missingNumericValues->secondExtent != 0;
  return holdsCells(characterValues, n, state->characterColumnCount) &&
         holdsCells(numericValues, n, state->numericColumnCount) &&
         (!codesGiven || holdsCells(missingNumericValues, n, state->numericColumnCount));
}

// Stores the visible columns of record `row` from stored values.
int32_t storeStoredValues(const DataSetState* state, int32_t row,
                          const ContextArray* numericValues,
                          const ContextArray* missingNumericValues,
                          const ContextArray* characterValues) {
  int32_t character = 0;
  int32_t numeric = 0;
  for (int32_t i = 0; i < state->columnCount; ++i) {
    int32_t column = state->columnNumbers[i];
    int32_t rc;
    if (state->table->columnAttributes[column - 1].type == kCharacterColumn) {
      const char* text = cellText(characterValues, row, character++);
      rc = engine::storeValue(state->table, column, text, textLength(text));
    } else {
      double value = numericCell(numericValues, missingNumericValues, row, numeric++);
      rc = engine::storeValue(state->table, column, &value, 8);
    }
    if (rc < 0) return rc;
  }
  return 0;
}

int32_t storeConvertedValues(Component* component, InformatRequest* request, int32_t row,
                             const ContextArray* characterValues) {
  const DataSetState* state = component->state;
  for (int32_t j = 0; j < state->columnCount; ++j) {
    int32_t rc = storeConverted(component, request, state->columnNumbers[j],
                                cellText(characterValues, row, j));
    if (rc < 0) return rc;
  }
  return 0;
}

}  // namespace

int32_t AddRecords(Component* component, CallContext* ctx, int32_t bindKey,
                   const ContextArray* numericValues, const ContextArray* missingNumericValues,
                   const ContextArray* characterValues, ContextArray** bookmarks,
                   int32_t* status) {
  DataSetState* state = component->state;
  *status = 0;
  if (!hasOpenTable(state)) return kResultNotEntered;
  if (state->readOnly) return refuseReadOnly(ctx);
  if (bindKey < 0 || bindKey >= state->bindKeyCount) return kResultOutOfRange;
  int32_t n = firstExtentOf(numericValues);
  if (n == 0) n = firstExtentOf(characterValues);
  if (n == 0 || state->columnCount == 0) return 0;
  bool writable = bindKey == kKeyStored || bindKey == kKeyFormatted;
  // The arrays are read without further checks: refuse short ones before anything is written.
  if (writable &&
      !inputsFit(state, bindKey, n, numericValues, missingNumericValues, characterValues))
    return kResultOutOfRange;

  ContextArray* added = nullptr;
  int32_t rc = context::allocateArray(ctx, ElementKind::kByte, n * state->bookmarkLength, &added);
  if (rc != 0) return rc;

  CursorRequest cursor{};
  cursor.table = state->table;
  cursor.intent = kIntentAdd;
  state->recordLocked = 0;
  int32_t count = 0;
  rc = writable ? 0 : kResultBadBindKey;
  InformatRequest request{};
  if (rc == 0 && bindKey == kKeyFormatted) {
    int32_t loaded = loadInputFormats(component);
    if (loaded < 0) rc = raiseCode(ctx, loaded);
    else if (ensureRecordBuffer(component) != 0) rc = raiseCode(ctx, kResultNoStorage);
  }
  for (int32_t row = 0; rc == 0 && row < n; ++row) {
    int32_t stored = bindKey == kKeyStored
                         ? storeStoredValues(state, row, numericValues, missingNumericValues,
                                             characterValues)
                         : storeConvertedValues(component, &request, row, characterValues);
    if (stored >= 0) stored = engine::addRecord(&cursor);
    if (stored < 0) {
      rc = raiseCode(ctx, stored);
      break;
    }
    std::memcpy(elements<uint8_t>(added) + count * state->bookmarkLength, cursor.currentBookmark,
                static_cast<size_t>(state->bookmarkLength));
    ++count;
  }

  // Records added before a failure stay; their bookmarks go back with the failure.
  if (rc != 0 &&
      context::resizeArray(ctx, ElementKind::kByte, count * state->bookmarkLength, &added) != 0) {
    context::freeArray(ctx, ElementKind::kByte, added);
    added = nullptr;
  }
  *bookmarks = added;
  return rc;
}

}  // namespace qor
