#pragma once
// The per-record loop that updates and deletes share: position on each
// bookmark, act on the record found, keep a code for it.
#include <cstdint>

#include "1_host/call_context.h"
#include "1_host/context_array.h"
#include "1_host/engine_services.h"
#include "3_dataset/dataset_state.h"
#include "3_dataset/record_values.h"

namespace qor {

// How many whole bookmarks the array holds.
inline int32_t bookmarkCount(const DataSetState* state, const ContextArray* bookmarks) {
  return state->bookmarkLength > 0 ? elementCount(bookmarks) / state->bookmarkLength : 0;
}

// Positions `cursor` on each of the `records` bookmarks in turn and calls
// act(row, &step) on the record found; act answers the record's code (kDone)
// and leaves in step the engine's answer behind a failure. Every record is
// tried and its code stored in *codes, which holds `records` entries; a failed
// one sets *failedSome to 1. Ends as finishRecordStatus does.
template <typename Act>
MethodResult actOnBookmarkedRecords(CallContext* ctx, const DataSetState* state,
                                    CursorRequest* cursor, const ContextArray* bookmarks,
                                    int32_t records, ContextArray** codes, int32_t* failedSome,
                                    Act act) {
  EngineCode firstError = kEngineOk;
  bool anyDone = false;
  const uint8_t* first = elements<uint8_t>(bookmarks);
  for (int32_t row = 0; row < records; ++row) {
    cursor->targetBookmark = first + row * state->bookmarkLength;
    EngineCode step = engine::position(cursor);
    RecordStatus code = failed(step) ? positioningStatus(step) : act(row, &step);
    if (code == RecordStatus::kDone) {
      anyDone = true;
    } else {
      *failedSome = 1;
      if (firstError == kEngineOk) firstError = step;
    }
    elements<int32_t>(*codes)[row] = raw(code);
  }
  return finishRecordStatus(ctx, anyDone, *failedSome, firstError, codes);
}

}  // namespace qor
