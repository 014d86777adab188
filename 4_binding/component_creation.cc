#include "4_binding/component_creation.h"

#include <cstring>

#include "1_host/class_ids.h"
#include "1_host/link_block.h"
#include "2_framework/error_report.h"
#include "2_framework/trace_line.h"
#include "3_dataset/dataset_state.h"
#include "4_binding/component_deletion.h"
#include "4_binding/creator_tag.h"

namespace qor {

namespace {

// What a creation has made so far, undone in reverse on failure.
struct Creation {
  ClassObject* classObject;
  CallContext* ctx;
  Component* component = nullptr;
  ComponentReference* reference = nullptr;
  LinkBlock* linkBlock = nullptr;
};

int32_t undo(Creation& made, MethodResult failure) {
  Component* component = made.component;
  releaseCreatorTag(component->pool, &component->creatorTag);
  --made.classObject->referenceCount;
  if (made.linkBlock != nullptr) destroyLinkBlock(made.ctx, made.linkBlock);
  poolRelease(component->pool, component, sizeof(Component), kReleasePlain);
  trace::line("WOI RETURN %x={%x}->DataSetClassNew()", trace::code(failure),
              trace::address(made.classObject));
  if (ComponentReference* reference = made.reference) {
    reference->component = nullptr;
    for (int count = 0; count < 2; ++count) {
      if (--reference->referenceCount == 0) {
        context::destroyComponentReference(made.ctx, reference);
        break;
      }
    }
  }
  return raw(failure);
}

}  // namespace

int32_t DataSetClassNew(ClassObject* classObject, CallContext* ctx,
                        ComponentReference** referenceOut) {
  trace::line("WOI ENTRY {%x}->DataSetClassNew()", trace::address(classObject));
  MemoryOwner* owner = ctx->memoryOwner;
  auto* component =
      static_cast<Component*>(poolAllocate(owner->pool, sizeof(Component), kPoolPlain));
  if (component == nullptr) {
    context::adjustObjectCount(ctx, 0);
    MethodResult failure = raiseCode(ctx, kResultNoStorage);
    trace::line("WOI RETURN %x={%x}->DataSetClassNew()", trace::code(failure),
                trace::address(classObject));
    return raw(failure);
  }
  std::memset(component, 0, sizeof(Component));
  component->methodTable = classObject->methodTable;
  std::memcpy(component->eye, "COMP", 4);
  component->classId = IYO_V1M1_CLSID;
  component->classObject = classObject;
  ++classObject->referenceCount;
  component->owner = owner;
  component->pool = owner->pool;
  Creation made{classObject, ctx, component};

  if (!copyCreatorTag(component->pool, &component->creatorTag)) {
    return undo(made, raiseCode(ctx, kResultNoStorage));
  }

  ServiceResult created = context::createComponentReference(component, ctx, &made.reference);
  if (failed(created)) {
    made.reference = nullptr;
    return undo(made, asMethodResult(created));
  }
  ComponentReference* reference = made.reference;
  ++reference->referenceCount;  // the component's count

  // The link block's count is taken only with the block itself, so that a
  // block that cannot be had leaves no count behind.
  ++reference->referenceCount;
  auto* linkBlock =
      static_cast<LinkBlock*>(poolAllocate(ctx->memoryOwner->pool, sizeof(LinkBlock), kPoolPlain));
  if (linkBlock == nullptr) {
    --reference->referenceCount;
    return undo(made, raiseCode(ctx, kResultNoStorage));
  }
  std::memset(linkBlock, 0, sizeof(LinkBlock));
  reference->linkBlock = linkBlock;
  linkBlock->backReference = reference;
  made.linkBlock = linkBlock;

  auto* state = static_cast<DataSetState*>(
      poolAllocate(component->owner->pool, sizeof(DataSetState), kPoolCleared));
  if (state == nullptr) return undo(made, raiseCode(ctx, kResultNoStorage));
  std::memset(state, 0, sizeof(DataSetState));
  component->state = state;

  context::adjustObjectCount(ctx, 1);
  *referenceOut = reference;
  trace::line("WOI RETURN WOIOK={%x}->DataSetClassNew(): new-comp={%x}, new-compref={%x}",
              trace::address(classObject), trace::address(component), trace::address(reference));
  return raw(kResultOk);
}

}  // namespace qor
