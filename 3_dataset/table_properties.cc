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
MethodResult deliverText(CallContext* ctx, const char* field, char** value) {
  if (field == nullptr) return kResultNotEntered;
  // The length leaves out the terminator, so both the request and the copy add 1: for "ABC" strlen
  // gives 3, and 4 characters are allocated and copied.
  int32_t length = static_cast<int32_t>(std::strlen(field));
  char* text = nullptr;
  ServiceResult rc = context::allocateText(ctx, length + 1, &text);
  // Leaving here keeps *value untouched, so a caller sees a new pointer only together with
  // kResultOk.
  if (failed(rc)) return asMethodResult(rc);
  std::memcpy(text, field, static_cast<size_t>(length) + 1);
  *value = text;
  return kResultOk;
}

}  // namespace

MethodResult ContainerGet(Component* component, CallContext* ctx, void** value) {
  void* container = nullptr;
  ServiceResult rc = context::getObjectInterface(component->state->container, ctx,
                                                 &kContainerInterface, &container);
  // The service's raw result goes into the context on success as well as on failure, so it must be
  // stored before the early return below.
  ctx->status = raw(rc);
  if (failed(rc)) return asMethodResult(rc);
  *value = container;
  return kResultOk;
}

MethodResult NameGet(Component* component, CallContext* ctx, char** value) {
  return deliverText(ctx, component->state->name, value);
}

// The client gets its own copy because LabelSet frees state->label and puts another buffer in its
// place.
MethodResult LabelGet(Component* component, CallContext* ctx, char** value) {
  return deliverText(ctx, component->state->label, value);
}

// TypeSet overwrites state->type in place, so handing out the field itself would let a text
// already delivered change later.
MethodResult TypeGet(Component* component, CallContext* ctx, char** value) {
  return deliverText(ctx, component->state->type, value);
}

MethodResult CompressionRoutineGet(Component* component, CallContext* ctx, char** value) {
  return deliverText(ctx, component->state->compressionRoutine, value);
}

// Like the getters after it down to IsOffsetAddressableGet, this reads a field of the state and
// returns kResultOk, without asking the engine or testing for an open table.
MethodResult DateCreatedGet(Component* component, CallContext*, double* value) {
  *value = component->state->dateCreated;
  return kResultOk;
}

MethodResult DateModifiedGet(Component* component, CallContext*, double* value) {
  *value = component->state->dateModified;
  return kResultOk;
}

MethodResult RecordLengthGet(Component* component, CallContext*, int32_t* value) {
  *value = component->state->recordLength;
  return kResultOk;
}

// UpdateRecords compares this many bytes when it matches a client's bookmark against the locked
// one.
MethodResult BookmarkLengthGet(Component* component, CallContext*, int32_t* value) {
  *value = component->state->bookmarkLength;
  return kResultOk;
}

MethodResult IsIndexedGet(Component* component, CallContext*, uint8_t* value) {
  *value = component->state->isIndexed ? 1 : 0;
  return kResultOk;
}

MethodResult IsOffsetAddressableGet(Component* component, CallContext*, uint8_t* value) {
  *value = component->state->isOffsetAddressable ? 1 : 0;
  return kResultOk;
}

MethodResult GetRecordCounts(Component* component, CallContext* ctx, int32_t* logicalRecordCount,
                             int32_t* physicalRecordCount) {
  // The check has to come first, because the next lines read the physical count through the table
  // handle.
  if (!hasOpenTable(component->state)) return kResultNotEntered;
  EngineTableHandle* table = component->state->table;
  *physicalRecordCount = *table->physicalRecordCount;
  // By now the physical count has been delivered, so it stays set even when this request for the
  // logical count fails.
  EngineCode rc = engine::tableAttribute(table, kAttributeLogicalCount, logicalRecordCount);
  // Some tables cannot count their live records; that is no failure.
  if (maskedCode(rc) == kLogicalCountUnknown) {
    *logicalRecordCount = -1;
    // Without this reset raiseCode would report the unknown count as an error; the client
    // recognises the case by the -1 instead.
    rc = kEngineOk;
  }
  return raiseCode(ctx, rc);
}

// Takes the same parameters as GetRecordCounts and passes them straight on, so a change there
// applies to both.
MethodResult GetRecordCounts_2(Component* component, CallContext* ctx, int32_t* logicalRecordCount,
                               int32_t* physicalRecordCount) {
  return GetRecordCounts(component, ctx, logicalRecordCount, physicalRecordCount);
}

}  // namespace qor
