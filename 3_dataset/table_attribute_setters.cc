// LabelSet and TypeSet: change the table's label or type under exclusive
// access, then leave the table in member update mode on the record that was
// current before.
#include <cstring>

#include "2_framework/error_report.h"
#include "3_dataset/cursor_request.h"
#include "3_dataset/dataset_methods.h"
#include "3_dataset/dataset_state.h"
#include "3_dataset/error_texts.h"
#include "3_dataset/padded_text.h"

namespace qor {

namespace {

constexpr int32_t kMaxLabel = 260;

// The label as the engine takes it: a count, then the characters.
struct LabelRequest {
  int16_t count;
  char characters[kMaxLabel];
};

// Sends one attribute under exclusive access; the result of the first failing
// step, and in *closing the result of restoring mode and position.
MethodResult sendAttribute(Component* component, int32_t attribute, void* data,
                           EngineCode* closing) {
  DataSetState* state = component->state;
  CursorRequest cursor = cursorRequest(state->table, kIntentNote);
  auto* noted = static_cast<uint8_t*>(
      poolAllocate(component->pool, state->bookmarkLength, kPoolCleared));
  if (noted == nullptr) return kResultNoStorage;
  cursor.currentBookmark = noted;

  EngineCode rc = engine::notePosition(&cursor);
  bool exclusive = false;
  if (succeeded(rc)) {
    rc = engine::setAccessMode(state->table, kModeExclusive);
    exclusive = succeeded(rc);
  }
  if (exclusive) rc = engine::tableAttribute(state->table, attribute, data);
  if (exclusive) {
    bool sent = succeeded(rc);
    *closing = engine::setAccessMode(state->table, kModeMemberUpdate);
    if (sent) {
      cursor.targetBookmark = noted;
      cursor.positioningMode = kPositionBookmark;
      EngineCode moved = engine::position(&cursor);
      // A failed mode restore must not be hidden by a successful move back.
      if (succeeded(*closing)) *closing = moved;
    }
  }
  poolReleaseCleared(component->pool, noted);
  return failed(rc) ? asMethodResult(rc) : kResultOk;
}

}  // namespace

MethodResult LabelSet(Component* component, CallContext* ctx, const char* value) {
  DataSetState* state = component->state;
  if (!hasOpenTable(state)) return kResultNotEntered;
  if (state->readOnly) return refuseReadOnly(ctx);
  int32_t length = textLength(value);
  // The engine's label request holds at most 260 characters.
  if (length > kMaxLabel) return kResultOutOfRange;

  // The cached copy's storage comes first: once the engine has the label,
  // nothing may fail that would leave the cache telling the old one.
  char* label = nullptr;
  if (failed(context::allocateText(ctx, length, &label))) return raiseCode(ctx, kResultNoStorage);
  if (length > 0) std::memcpy(label, value, static_cast<size_t>(length));
  label[length] = '\0';

  LabelRequest request{};
  request.count = static_cast<int16_t>(length);
  if (length > 0) std::memcpy(request.characters, value, static_cast<size_t>(length));
  EngineCode closing = kEngineOk;
  MethodResult rc = sendAttribute(component, kAttributeLabel, &request, &closing);
  if (failed(rc)) {
    context::freeText(ctx, label);
    return raiseCode(ctx, rc);
  }

  context::freeText(ctx, state->label);
  state->label = label;
  return raiseCode(ctx, closing);
}

MethodResult TypeSet(Component* component, CallContext* ctx, const char* value) {
  DataSetState* state = component->state;
  if (!hasOpenTable(state)) return kResultNotEntered;
  if (state->readOnly) return refuseReadOnly(ctx);
  int32_t length = textLength(value);
  // The engine keeps a name field's width of a type; the cache holds what it keeps.
  if (length > kNameWidth) length = kNameWidth;

  char type[kNameWidth];
  copyPadded(value, length, type, kNameWidth);
  EngineCode closing = kEngineOk;
  MethodResult rc = sendAttribute(component, kAttributeType, type, &closing);
  if (failed(rc)) return raiseCode(ctx, rc);

  if (length > 0) std::memcpy(state->type, value, static_cast<size_t>(length));
  state->type[length] = '\0';
  return raiseCode(ctx, closing);
}

}  // namespace qor
