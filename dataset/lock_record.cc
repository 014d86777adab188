// LockRecord: a one-record read whose record becomes the DataSet's locked record.
#include <cstring>

#include "dataset/dataset_state.h"
#include "dataset/read_records.h"

namespace qor {

namespace {

void releaseValues(CallContext* ctx, ReadResult* result) {
  context::freeArray(ctx, ElementKind::kText, result->characterValues);
  context::freeArray(ctx, ElementKind::kDouble, result->numericValues);
  context::freeArray(ctx, ElementKind::kByte, result->missingNumericValues);
}

}  // namespace

int32_t LockRecord(Component* component, CallContext* ctx, int32_t flags, int32_t bindKey,
                   const ContextArray* positionBookmark, ContextArray** characterValues,
                   ContextArray** numericValues, ContextArray** missingNumericValues) {
  DataSetState* state = component->state;
  ReadResult result;
  int32_t rc = readRoutine(component, ctx, flags, bindKey, positionBookmark, 1, 0,
                           ReadForm::kLock, &result);
  if (rc != 0) return rc;

  // Only a record that was fetched can be locked; its bookmark is the one the
  // engine gave for it, however the start was chosen.
  if (result.rowsRead == 1) {
    if (state->lockedBookmark == nullptr) {
      state->lockedBookmark =
          static_cast<uint8_t*>(poolAllocate(component->pool, state->bookmarkLength, kPoolPlain));
      if (state->lockedBookmark == nullptr) {
        context::freeArray(ctx, ElementKind::kByte, result.bookmarks);
        releaseValues(ctx, &result);
        return raiseCode(ctx, kResultNoStorage);
      }
    }
    std::memcpy(state->lockedBookmark, result.lastBookmark,
                static_cast<size_t>(state->bookmarkLength));
    state->recordLocked = 1;
  }
  context::freeArray(ctx, ElementKind::kByte, result.bookmarks);
  *characterValues = result.characterValues;
  *numericValues = result.numericValues;
  *missingNumericValues = result.missingNumericValues;
  return 0;
}

}  // namespace qor
