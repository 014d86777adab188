// LockRecord: a one-record read whose record becomes the DataSet's locked record.
#include <cstring>

#include "2_framework/error_report.h"
#include "3_dataset/dataset_state.h"
#include "3_dataset/read_records.h"

namespace qor {

namespace {

void releaseAll(CallContext* ctx, ReadResult* result) {
  context::freeArray(ctx, ElementKind::kText, result->characterValues);
  context::freeArray(ctx, ElementKind::kDouble, result->numericValues);
  context::freeArray(ctx, ElementKind::kByte, result->missingNumericValues);
  context::freeArray(ctx, ElementKind::kByte, result->bookmarks);
}

}  // namespace

int32_t LockRecord(Component* component, CallContext* ctx, int32_t flags, int32_t bindKey,
                   const ContextArray* positionBookmark, ContextArray** characterValues,
                   ContextArray** numericValues, ContextArray** missingNumericValues) {
  DataSetState* state = component->state;
  // The locked record's bookmark is the one the engine gives at the fetch,
  // however the start was chosen; the routine copies it there, into its
  // private bookmarks array.
  ReadResult result;
  int32_t rc = readRoutine(component, ctx, flags | kReadBookmarks, bindKey, positionBookmark, 1,
                           0, ReadForm::kLock, &result);
  if (rc != 0) return rc;

  // No record found: nothing to lock and no values to give. A failure tells
  // the caller so; values and a lock it could not tell from real ones would not.
  if (result.rowsRead != 1) {
    releaseAll(ctx, &result);
    return raiseCode(ctx, static_cast<int32_t>(kNoRecord));
  }
  if (state->lockedBookmark == nullptr) {
    state->lockedBookmark =
        static_cast<uint8_t*>(poolAllocate(component->pool, state->bookmarkLength, kPoolPlain));
    if (state->lockedBookmark == nullptr) {
      releaseAll(ctx, &result);
      return raiseCode(ctx, kResultNoStorage);
    }
  }
  std::memcpy(state->lockedBookmark, elements<uint8_t>(result.bookmarks),
              static_cast<size_t>(state->bookmarkLength));
  state->recordLocked = 1;
  context::freeArray(ctx, ElementKind::kByte, result.bookmarks);
  *characterValues = result.characterValues;
  *numericValues = result.numericValues;
  *missingNumericValues = result.missingNumericValues;
  return 0;
}

}  // namespace qor
