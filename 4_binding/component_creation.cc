#include "4_binding/component_creation.h"

#include <cstring>

#include "1_host/class_ids.h"
#include "1_host/link_block.h"
#include "2_framework/error_report.h"
#include "2_framework/reference_counting.h"
#include "2_framework/trace_line.h"
#include "3_dataset/dataset_state.h"
#include "4_binding/component_deletion.h"
#include "4_binding/creator_tag.h"

namespace qor {

namespace {

// What a creation has made so far. Unless the creation is kept, going out
// of scope undoes it in reverse and traces the failure noted by fail().
class Creation {
 public:
  Creation(ClassObject* classObject, CallContext* ctx, Component* component)
      : classObject_(classObject), ctx_(ctx), component_(component) {}
  Creation(const Creation&) = delete;
  Creation& operator=(const Creation&) = delete;
  ~Creation() {
    if (!kept_) undo();
  }

  // Notes why the creation ends and passes the code on.
  int32_t fail(MethodResult failure) {
    failure_ = failure;
    return raw(failure);
  }

  // The creation succeeded: everything made stays.
  void keep() { kept_ = true; }

  ComponentReference* reference = nullptr;
  LinkBlock* linkBlock = nullptr;

 private:
  void undo() {
    releaseCreatorTag(component_->pool, &component_->creatorTag);
    --classObject_->referenceCount;
    if (linkBlock != nullptr) destroyLinkBlock(ctx_, linkBlock);
    poolRelease(component_->pool, component_, sizeof(Component), kReleasePlain);
    trace::line("WOI RETURN %x={%x}->DataSetClassNew()", trace::code(failure_),
                trace::address(classObject_));
    if (reference == nullptr) return;
    reference->component = nullptr;
    // The component's count and the creator's; the link block's went with it.
    int32_t countLeft = 1;
    for (int count = 0; count < 2 && countLeft != 0; ++count) {
      giveBackReferenceCount(ctx_, reference, &countLeft);
    }
  }

  ClassObject* classObject_;
  CallContext* ctx_;
  Component* component_;
  MethodResult failure_ = kResultOk;
  bool kept_ = false;
};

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
  Creation made(classObject, ctx, component);

  if (!copyCreatorTag(component->pool, &component->creatorTag)) {
    return made.fail(raiseCode(ctx, kResultNoStorage));
  }

  ServiceResult created = context::createComponentReference(component, ctx, &made.reference);
  if (failed(created)) {
    made.reference = nullptr;
    return made.fail(asMethodResult(created));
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
    return made.fail(raiseCode(ctx, kResultNoStorage));
  }
  std::memset(linkBlock, 0, sizeof(LinkBlock));
  reference->linkBlock = linkBlock;
  linkBlock->backReference = reference;
  made.linkBlock = linkBlock;

  auto* state = static_cast<DataSetState*>(
      poolAllocate(component->owner->pool, sizeof(DataSetState), kPoolCleared));
  if (state == nullptr) return made.fail(raiseCode(ctx, kResultNoStorage));
  std::memset(state, 0, sizeof(DataSetState));
  component->state = state;

  made.keep();
  context::adjustObjectCount(ctx, 1);
  *referenceOut = reference;
  trace::line("WOI RETURN WOIOK={%x}->DataSetClassNew(): new-comp={%x}, new-compref={%x}",
              trace::address(classObject), trace::address(component), trace::address(reference));
  return raw(kResultOk);
}

}  // namespace qor
