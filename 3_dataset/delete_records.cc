// DeleteRecords: deletes the records named by bookmarks; every record is
// tried and gets a code.
#include "3_dataset/cursor_request.h"
#include "3_dataset/bookmarked_records.h"
#include "3_dataset/dataset_state.h"
#include "3_dataset/error_texts.h"
#include "3_dataset/record_values.h"
#include "3_dataset/write_methods.h"

namespace qor {

MethodResult DeleteRecords(Component* component, CallContext* ctx, const ContextArray* bookmarks,
                           int32_t* status, ContextArray** recordStatus) {
  DataSetState* state = component->state;
  *status = 0;
  if (!hasOpenTable(state)) return kResultNotEntered;
  if (state->readOnly) return refuseReadOnly(ctx);
  // The cursor finds records by bookmark and announces a change, as the callback below deletes the
  // record it stands on.
  CursorRequest cursor = cursorRequest(state->table, kIntentChange, kPositionBookmark);
  int32_t records = bookmarkCount(state, bookmarks);
  ContextArray* codes = nullptr;
  // Without bookmarks the caller gets an empty code array, and a record lock stays as it was.
  if (records == 0) {
    ServiceResult rc = context::allocateArray(ctx, ElementKind::kInt, 0, &codes);
    *recordStatus = codes;
    return asMethodResult(rc);
  }

  // The lock is forgotten before anything is deleted, even if the allocation below then fails. The
  // bookmark buffer stays for LockRecord to reuse.
  state->recordLocked = 0;
  ServiceResult allocated = context::allocateArray(ctx, ElementKind::kInt, records, &codes);
  if (failed(allocated)) return asMethodResult(allocated);
  EngineTableHandle* table = state->table;
  // The callback hands the engine's code back through step and also turns it into the record's
  // status, so one failed delete is reported for its own record.
  MethodResult rc = actOnBookmarkedRecords(
      ctx, state, &cursor, bookmarks, records, &codes, status, [table](int32_t, EngineCode* step) {
        *step = records::deleteCurrent(table);
        return failed(*step) ? changeStatus(*step) : RecordStatus::kDone;
      });
  *recordStatus = codes;
  return rc;
}

}  // namespace qor
