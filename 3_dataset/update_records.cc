// UpdateRecords: rewrites the flagged cells of the records named by
// bookmarks. Every record is tried and gets a code; the call fails as a whole
// only when no record could be rewritten.
#include <cstring>

#include "2_framework/error_report.h"
#include "3_dataset/bind_keys.h"
#include "3_dataset/bookmarked_records.h"
#include "3_dataset/cursor_request.h"
#include "3_dataset/dataset_state.h"
#include "3_dataset/error_texts.h"
#include "3_dataset/record_values.h"
#include "3_dataset/write_methods.h"

namespace qor {

namespace {

bool flagsFit(const ContextArray* flags, int32_t rows, int32_t columns) {
  return flags == nullptr || flags->secondExtent == 0 || holdsCells(flags, rows, columns);
}

// Flags are read for every cell of their kind; a value only where its flag
// asks for it, and a double only where no missing-value code stands in for
// it. So an array whose flags are all 0 may be short or absent.
bool inputsFit(const DataSetState* state, int32_t bindKey, int32_t records,
               const WriteInputs& in) {
  if (bindKey == kKeyFormatted) {
    if (!flagsFit(in.changedCharacterValues, records, state->columnCount)) return false;
    for (int32_t row = 0; row < records; ++row)
      for (int32_t j = 0; j < state->columnCount; ++j)
        if (!cellUnchanged(in.changedCharacterValues, row, j) &&
            !holdsCell(in.characterValues, row, j))
          return false;
    return true;
  }
  if (!flagsFit(in.changedCharacterValues, records, state->characterColumnCount) ||
      !flagsFit(in.changedNumericValues, records, state->numericColumnCount))
    return false;
  bool codesGiven = in.missingNumericValues != nullptr && in.missingNumericValues->secondExtent != 0;
  for (int32_t row = 0; row < records; ++row) {
    for (int32_t c = 0; c < state->characterColumnCount; ++c)
      if (!cellUnchanged(in.changedCharacterValues, row, c) &&
          !holdsCell(in.characterValues, row, c))
        return false;
    for (int32_t c = 0; c < state->numericColumnCount; ++c) {
      if (cellUnchanged(in.changedNumericValues, row, c)) continue;
      if (codesGiven && !holdsCell(in.missingNumericValues, row, c)) return false;
      if (readsNumericValue(in.missingNumericValues, row, c) &&
          !holdsCell(in.numericValues, row, c))
        return false;
    }
  }
  return true;
}

}  // namespace

MethodResult UpdateRecords(Component* component, CallContext* ctx, const ContextArray* bookmarks,
                           int32_t bindKey, const ContextArray* changedNumericValues,
                           const ContextArray* numericValues,
                           const ContextArray* missingNumericValues,
                           const ContextArray* changedCharacterValues,
                           const ContextArray* characterValues, int32_t* methodStatus,
                           ContextArray** recordStatus) {
  DataSetState* state = component->state;
  const WriteInputs in{changedNumericValues, numericValues, missingNumericValues,
                        changedCharacterValues, characterValues};
  *methodStatus = 0;
  CursorRequest cursor = cursorRequest(state->table, kIntentChange, kPositionBookmark);

  if (!hasOpenTable(state)) return kResultNotEntered;
  if (state->readOnly) return refuseReadOnly(ctx);
  if (!bindKeyIssued(state, bindKey)) return kResultOutOfRange;
  int32_t records = bookmarkCount(state, bookmarks);
  ContextArray* codes = nullptr;
  MethodResult rc = kResultOk;
  if (records == 0) {
    rc = asMethodResult(context::allocateArray(ctx, ElementKind::kInt, 0, &codes));
  } else {
    // With updateNeedsLock only the one locked record may be rewritten.
    const uint8_t* first = elements<uint8_t>(bookmarks);
    if (state->updateNeedsLock &&
        (!state->recordLocked ||
         std::memcmp(first, state->lockedBookmark, static_cast<size_t>(state->bookmarkLength)) != 0 ||
         records > 1))
      return raiseCode(ctx, kResultRequestRefused);
    if (state->columnCount == 0) {
      rc = kResultOk;
    } else if (bindKey != kKeyStored && bindKey != kKeyFormatted) {
      return kResultBadBindKey;
    } else if (!inputsFit(state, bindKey, records, in)) {
      // Cells outside their arrays would be read: refuse before anything is written.
      return kResultOutOfRange;
    } else {
      rc = asMethodResult(context::allocateArray(ctx, ElementKind::kInt, records, &codes));
      if (succeeded(rc) && bindKey == kKeyFormatted) {
        if (failed(ensureRecordBuffer(component))) {
          rc = raiseCode(ctx, kResultNoStorage);
        } else {
          EngineCode loaded = loadInputFormats(component);
          if (failed(loaded)) rc = raiseCode(ctx, loaded);
        }
      }
      InformatRequest request{};
      if (succeeded(rc))
        rc = actOnBookmarkedRecords(
            ctx, state, &cursor, bookmarks, records, &codes, methodStatus,
            [&](int32_t row, EngineCode* step) {
              *step = bindKey == kKeyStored ? storeValues(state, row, in)
                                            : storeTexts(component, &request, row, in);
              if (failed(*step)) return RecordStatus::kFailed;
              *step = records::rewriteCurrent(&cursor);
              return failed(*step) ? changeStatus(*step) : RecordStatus::kDone;
            });
    }
  }

  *recordStatus = codes;
  if (state->updateNeedsLock && succeeded(rc)) {
    // The rewrite ends the lock that LockRecord took.
    EngineCode released = records::releaseRecordLock(&cursor);
    state->recordLocked = 0;
    if (failed(released)) return raiseCode(ctx, released);
  }
  return rc;
}

}  // namespace qor
