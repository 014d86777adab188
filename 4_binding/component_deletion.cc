/*
 * Takes a component down by two routes that meet in DataSetDeleteFunc: iyoV1m1ClassDelete starts
 * from a reference and locks it, while deleteThroughComponent, which Close reaches, starts from
 * the component and takes no lock. Both ask the host through beginComponentDelete before anything
 * is destroyed. The destructor and the class release are then called through their tables, and the
 * component's storage goes last. Reference counts decide how long the reference outlives the
 * component.
 */
#include "4_binding/component_deletion.h"

#include "1_host/class_data.h"
#include "2_framework/entered_reference.h"
#include "2_framework/reference_counting.h"
#include "2_framework/trace_line.h"
#include "3_dataset/teardown.h"
#include "4_binding/class_functions.h"
#include "4_binding/creator_tag.h"
#include "4_binding/sibling_modules.h"

namespace qor {

void destroyLinkBlock(CallContext* ctx, LinkBlock* block) {
  ComponentReference* reference = block->backReference;
  LinkAttachment* attachment = block->attachment;
  if (attachment != nullptr && attachment->notify != nullptr && reference != nullptr) {
    attachment->notify(block);
  }
  // A block whose back reference is already cleared has no count left to return, so a second call
  // does nothing.
  if (reference == nullptr) return;
  // Cleared first: the last count destroys the reference, and the host may
  // reclaim the block with it.
  block->backReference = nullptr;
  giveBackReferenceCount(ctx, reference);
}

int32_t iyoV1m1ClassDelete(ClassObject*, CallContext* ctx, ComponentReference* reference) {
  EnteredReference entered(boundHostBlock(), reference, ctx);
  Component* component = entered.component();
  if (component == nullptr) {
    trace::line("WOI RETURN %x=iyoV1m1ClassDelete: failed to enter method",
                trace::code(kResultNotEntered));
    return raw(kResultNotEntered);
  }
  ServiceResult begun = context::beginComponentDelete(reference, ctx);
  // On a refusal the component stays and the caller's count is not given back.
  if (failed(begun)) return raw(begun);
  entered.lend();
  int32_t result = DataSetDeleteFunc(component, ctx);
  // The count goes back after the unlock, with the component's owner still in place.
  entered.releaseLock();
  // For a newly created component the reference holds 3 counts: caller, component and link block.
  // CompDtor returns two of them, and this call returns the last.
  giveBackReferenceCount(ctx, reference);
  return result;
}

int32_t deleteThroughComponent(ClassObject*, CallContext* ctx, Component* component) {
  ComponentReference* reference = component->reference;
  // A temporary count held across beginComponentDelete. Starting from 3, it goes to 4 and back to
  // 3 before the deletion, and CompDtor then leaves 1 for the caller.
  ++reference->referenceCount;
  ServiceResult begun = context::beginComponentDelete(reference, ctx);
  if (failed(begun)) {
    // The DataSet stays; so does the reference, with the count it had.
    --reference->referenceCount;
    return raw(begun);
  }
  ServiceResult destroyed = giveBackReferenceCount(ctx, reference);
  if (failed(destroyed)) return raw(destroyed);
  return DataSetDeleteFunc(component, ctx);
}

int32_t DataSetDeleteFunc(Component* component, CallContext* ctx) {
  uint32_t shown = trace::address(component);
  trace::line("WOI ENTRY {%x}->DataSetDeleteFunc()", shown);
  auto destructor = reinterpret_cast<CompDtorEntry>(component->methodTable[kCompDtorEntry]);
  MethodResult result = methodResult(destructor(component, ctx));
  // The class object is released only after the destructor, which still reads the class data
  // through it.
  ClassObject* classObject = component->classObject;
  auto release = reinterpret_cast<ClassCountFunction>(classObject->functionTable[kClassRelease]);
  MethodResult released = methodResult(release(classObject, ctx, nullptr));
  // The first failure wins: a destructor result of 8 stays 8 whatever the release answers. The
  // component is freed in either case.
  if (succeeded(result)) result = released;
  poolRelease(component->owner->pool, component, sizeof(Component), kReleasePlain);
  // Balances the 1 that DataSetClassNew added.
  context::adjustObjectCount(ctx, -1);
  trace::line("WOI RETURN %x={%x}->DataSetDeleteFunc()", trace::code(result), shown);
  return raw(result);
}

int32_t CompDtor(Component* component, CallContext* ctx) {
  uint32_t shown = trace::address(component);
  trace::line("WOI ENTRY DataSet {%x}->CompDtor()", shown);
  MethodResult result = dataSetTeardown(component, ctx);
  ComponentReference* reference = component->reference;
  ModuleRegistry* registry = component->classObject->classData->monitor->moduleRegistry;
  tellQorpecom(registry, ctx, reference);
  // The component's own count is still held here, so the reference can be read for the sibling
  // handle even after the link block's count is gone.
  if (reference->linkBlock != nullptr) destroyLinkBlock(ctx, reference->linkBlock);
  if (reference->siblingHandle != 0) tellQorpebrg(registry, ctx, reference->siblingHandle);
  releaseCreatorTag(component->pool, &component->creatorTag);
  // Cleared before the count goes back, since that may destroy the reference. Other holders then
  // find a null component, and the gates answer with kResultNotEntered.
  reference->component = nullptr;
  giveBackReferenceCount(ctx, reference);
  component->reference = nullptr;
  trace::line("WOI RETURN DataSet %x={%x}->CompDtor()", trace::code(result), shown);
  return raw(result);
}

MethodResult Close(Component* component, CallContext* ctx) {
  ClassObject* classObject = component->classObject;
  // When the deletion succeeds, the component's storage is already released on return, so the
  // caller must not use it again.
  auto deleteComponent = reinterpret_cast<DeleteThroughComponentFunction>(
      classObject->functionTable[kClassDeleteThroughComponent]);
  return methodResult(deleteComponent(classObject, ctx, component));
}

}  // namespace qor
