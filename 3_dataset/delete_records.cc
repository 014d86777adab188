// DeleteRecords: deletes the records named by bookmarks; every record is
// tried and gets a code.
#include "3_dataset/dataset_state.h"
#include "3_dataset/error_texts.h"
#include "3_dataset/record_values.h"
#include "3_dataset/write_methods.h"

namespace qor {

int32_t DeleteRecords(Component* component, CallContext* ctx, const ContextArray* bookmarks,
                      int32_t* status, ContextArray** recordStatus) {
  DataSetState* state = component->state;
  *status = 0;
  if (!hasOpenTable(state)) return kResultNotEntered;
  if (state->readOnly) return refuseReadOnly(ctx);
  CursorRequest cursor{};
  cursor.table = state->table;
  cursor.intent = kIntentChange;
  cursor.positioningMode = kPositionBookmark;
  int32_t records = state->bookmarkLength > 0 ? elementCount(bookmarks) / state->bookmarkLength : 0;
  ContextArray* codes = nullptr;
  if (records == 0) {
    int32_t rc = context::allocateArray(ctx, ElementKind::kInt, 0, &codes);
    *recordStatus = codes;
    return rc;
  }

  state->recordLocked = 0;
  int32_t rc = context::allocateArray(ctx, ElementKind::kInt, records, &codes);
  if (rc != 0) return rc;
  int32_t firstError = 0;
  bool anyDeleted = false;
  const uint8_t* first = elements<uint8_t>(bookmarks);
  for (int32_t row = 0; row < records; ++row) {
    int32_t code = 0;
    cursor.targetBookmark = first + row * state->bookmarkLength;
    int32_t step = engine::position(&cursor);
    if (step < 0) {
      code = positioningStatus(step);
    } else {
      step = records::deleteCurrent(state->table);
      if (step < 0) code = changeStatus(step);
      else anyDeleted = true;
    }
    if (code != 0) {
      *status = 1;
      if (firstError == 0) firstError = step;
    }
    elements<int32_t>(codes)[row] = code;
  }

  rc = finishRecordStatus(ctx, anyDeleted, *status, firstError, &codes);
  *recordStatus = codes;
  return rc;
}

}  // namespace qor
