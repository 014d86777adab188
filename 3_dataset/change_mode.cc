// ChangeMode: switches the open table between reading and updating, keeping
// the current record current.
#include "2_framework/error_report.h"
#include "3_dataset/cursor_request.h"
#include "3_dataset/dataset_state.h"
#include "3_dataset/write_methods.h"

namespace qor {

MethodResult ChangeMode(Component* component, CallContext* ctx, int32_t mode) {
  DataSetState* state = component->state;
  if (!hasOpenTable(state)) return kResultNotEntered;
  int32_t modeWord;
  if (mode == 0) modeWord = kModeRead;
  else if (mode == 1) modeWord = kModeUpdate;
  else return kResultOutOfRange;

  CursorRequest cursor = cursorRequest(state->table, kIntentNote);
  auto* noted = static_cast<uint8_t*>(
      poolAllocate(component->pool, state->bookmarkLength, kPoolCleared));
  if (noted == nullptr) return raiseCode(ctx, kResultNoStorage);
  cursor.currentBookmark = noted;

  EngineCode rc = engine::notePosition(&cursor);
  if (succeeded(rc)) rc = engine::setAccessMode(state->table, modeWord);
  if (succeeded(rc)) {
    // Once the mode has changed, a failed move back is not reported.
    cursor.targetBookmark = noted;
    cursor.intent = kIntentRead;
    cursor.positioningMode = kPositionBookmark;
    engine::position(&cursor);
  }
  poolReleaseCleared(component->pool, noted);
  return raiseCode(ctx, failed(rc) ? rc : kEngineOk);
}

}  // namespace qor
