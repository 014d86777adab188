// The property getters and the record counts of the open table.
#include <cstring>

#include "2_framework/error_report.h"
#include "3_dataset/dataset_methods.h"
#include "3_dataset/dataset_state.h"

namespace qor {

namespace {

// The container's interface a client gets from ContainerGet.
constexpr Guid kContainerInterface = {
    0xCBFB3DBE, 0x4BAA, 0x11D1, {0x9A, 0xC7, 0x00, 0xC0, 0x4F, 0xB9, 0x46, 0x56}};

// A copy of a cached text, terminator included, from the call's storage. A
// text never cached (no table was described) is refused like the table.
int32_t deliverText(CallContext* ctx, const char* field, char** value) {
  if (field == nullptr) return kResultNotEntered;
  int32_t length = static_cast<int32_t>(std::strlen(field));
  char* text = nullptr;
  int32_t rc = context::allocateText(ctx, length + 1, &text);
  if (rc != 0) return rc;
  std::memcpy(text, field, static_cast<size_t>(length) + 1);
  *value = text;
  return 0;
}

}  // namespace

int32_t ContainerGet(Component* component, CallContext* ctx, void** value) {
  void* container = nullptr;
  int32_t rc = context::getObjectInterface(component->state->container, ctx,
                                           &kContainerInterface, &container);
  ctx->status = rc;
  if (rc != 0) return rc;
  *value = container;
  return 0;
}

int32_t NameGet(Component* component, CallContext* ctx, char** value) {
  return deliverText(ctx, component->state->name, value);
}

int32_t LabelGet(Component* component, CallContext* ctx, char** value) {
  return deliverText(ctx, component->state->label, value);
}

int32_t TypeGet(Component* component, CallContext* ctx, char** value) {
  return deliverText(ctx, component->state->type, value);
}

int32_t CompressionRoutineGet(Component* component, CallContext* ctx, char** value) {
  return deliverText(ctx, component->state->compressionRoutine, value);
}

int32_t DateCreatedGet(Component* component, CallContext*, double* value) {
  *value = component->state->dateCreated;
  return 0;
}

int32_t DateModifiedGet(Component* component, CallContext*, double* value) {
  *value = component->state->dateModified;
  return 0;
}

int32_t RecordLengthGet(Component* component, CallContext*, int32_t* value) {
  *value = component->state->recordLength;
  return 0;
}

int32_t BookmarkLengthGet(Component* component, CallContext*, int32_t* value) {
  *value = component->state->bookmarkLength;
  return 0;
}

int32_t IsIndexedGet(Component* component, CallContext*, uint8_t* value) {
  *value = component->state->isIndexed ? 1 : 0;
  return 0;
}

int32_t IsOffsetAddressableGet(Component* component, CallContext*, uint8_t* value) {
  *value = component->state->isOffsetAddressable ? 1 : 0;
  return 0;
}

int32_t GetRecordCounts(Component* component, CallContext* ctx, int32_t* logicalRecordCount,
                        int32_t* physicalRecordCount) {
  if (!hasOpenTable(component->state)) return kResultNotEntered;
  EngineTableHandle* table = component->state->table;
  *physicalRecordCount = *table->physicalRecordCount;
  int32_t rc = engine::tableAttribute(table, kAttributeLogicalCount, logicalRecordCount);
  // Some tables cannot count their live records; that is no failure.
  if (maskedCode(rc) == kLogicalCountUnknown) {
    *logicalRecordCount = -1;
    rc = 0;
  }
  return raiseCode(ctx, rc);
}

int32_t GetRecordCounts_2(Component* component, CallContext* ctx, int32_t* logicalRecordCount,
                          int32_t* physicalRecordCount) {
  return GetRecordCounts(component, ctx, logicalRecordCount, physicalRecordCount);
}

}  // namespace qor
