// DeleteRecords: deletes the records named by bookmarks; every record is
// tried and gets a code.
#include "3_dataset/cursor_request.h"
#include "3_dataset/bookmarked_records.h"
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
  CursorRequest cursor = cursorRequest(state->table, kIntentChange, kPositionBookmark);
  int32_t records = bookmarkCount(state, bookmarks);
  ContextArray* codes = nullptr;
  if (records == 0) {
    int32_t rc = context::allocateArray(ctx, ElementKind::kInt, 0, &codes);
    *recordStatus = codes;
    return rc;
  }

  state->recordLocked = 0;
  int32_t rc = context::allocateArray(ctx, ElementKind::kInt, records, &codes);
  if (rc != 0) return rc;
  EngineTableHandle* table = state->table;
  rc = actOnBookmarkedRecords(ctx, state, &cursor, bookmarks, records, &codes, status,
                              [table](int32_t, int32_t* step) {
                                *step = records::deleteCurrent(table);
                                return *step < 0 ? changeStatus(*step) : 0;
                              });
  *recordStatus = codes;
  return rc;
}

}  // namespace qor
