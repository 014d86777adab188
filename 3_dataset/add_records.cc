// AddRecords: appends a block of records, from stored values (key 2) or from
// texts through the columns' input formats (key 3), stopping at the first
// failure with the bookmarks of the records added so far.
#include <cstring>

#include "2_framework/error_report.h"
#include "3_dataset/bind_keys.h"
#include "3_dataset/cursor_request.h"
#include "3_dataset/dataset_state.h"
#include "3_dataset/error_texts.h"
#include "3_dataset/record_values.h"
#include "3_dataset/write_methods.h"

namespace qor {

namespace {

int32_t firstExtentOf(const ContextArray* array) { return array ? array->firstExtent : 0; }

// Every array the key reads must hold n records and the columns of its role.
bool inputsFit(const DataSetState* state, int32_t bindKey, int32_t n, const WriteInputs& in) {
  if (bindKey == kKeyFormatted) return holdsCells(in.characterValues, n, state->columnCount);
  bool codesGiven = in.missingNumericValues != nullptr && in.missingNumericValues->secondExtent != 0;
  return holdsCells(in.characterValues, n, state->characterColumnCount) &&
         holdsCells(in.numericValues, n, state->numericColumnCount) &&
         (!codesGiven || holdsCells(in.missingNumericValues, n, state->numericColumnCount));
}

}  // namespace

MethodResult AddRecords(Component* component, CallContext* ctx, int32_t bindKey,
                        const ContextArray* numericValues, const ContextArray* missingNumericValues,
                        const ContextArray* characterValues, ContextArray** bookmarks,
                        int32_t* status) {
  DataSetState* state = component->state;
  // No change flags: every cell of every record is written.
  const WriteInputs in{nullptr, numericValues, missingNumericValues, nullptr, characterValues};
  *status = 0;
  if (!hasOpenTable(state)) return kResultNotEntered;
  if (state->readOnly) return refuseReadOnly(ctx);
  if (!bindKeyIssued(state, bindKey)) return kResultOutOfRange;
  int32_t n = firstExtentOf(numericValues);
  if (n == 0) n = firstExtentOf(characterValues);
  if (n == 0 || state->columnCount == 0) return kResultOk;
  bool writable = bindKey == kKeyStored || bindKey == kKeyFormatted;
  // The arrays are read without further checks: refuse short ones before anything is written.
  if (writable && !inputsFit(state, bindKey, n, in)) return kResultOutOfRange;

  ContextArray* added = nullptr;
  ServiceResult allocated =
      context::allocateArray(ctx, ElementKind::kByte, n * state->bookmarkLength, &added);
  if (failed(allocated)) return asMethodResult(allocated);

  CursorRequest cursor = cursorRequest(state->table, kIntentAdd);
  state->recordLocked = 0;
  int32_t count = 0;
  MethodResult rc = writable ? kResultOk : kResultBadBindKey;
  InformatRequest request{};
  if (succeeded(rc) && bindKey == kKeyFormatted) {
    EngineCode loaded = loadInputFormats(component);
    if (failed(loaded)) rc = raiseCode(ctx, loaded);
    else if (failed(ensureRecordBuffer(component))) rc = raiseCode(ctx, kResultNoStorage);
  }
  for (int32_t row = 0; succeeded(rc) && row < n; ++row) {
    EngineCode stored = bindKey == kKeyStored ? storeValues(state, row, in)
                                              : storeTexts(component, &request, row, in);
    if (succeeded(stored)) stored = engine::addRecord(&cursor);
    if (failed(stored)) {
      rc = raiseCode(ctx, stored);
      break;
    }
    std::memcpy(elements<uint8_t>(added) + count * state->bookmarkLength, cursor.currentBookmark,
                static_cast<size_t>(state->bookmarkLength));
    ++count;
  }

  // Records added before a failure stay; their bookmarks go back with the failure.
  if (failed(rc) && failed(context::resizeArray(ctx, ElementKind::kByte,
                                                count * state->bookmarkLength, &added))) {
    context::freeArray(ctx, ElementKind::kByte, added);
    added = nullptr;
  }
  *bookmarks = added;
  return rc;
}

}  // namespace qor
