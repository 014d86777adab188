/*
 * Fills the table through which a CallBlock reaches a component reference, and supplies the two
 * entries that count references. Both take the reference from the block's target and leave their
 * outcome in the block's result. The slots for client methods are filled from the ClientMethods
 * list, each at the method's number plus kCallBlockMethodOffset.
 */
#include "4_binding/call_block_entries.h"

#include "1_host/component.h"
#include "2_framework/reference_counting.h"
#include "4_binding/class_tables.h"
#include "4_binding/gates.h"
#include "4_binding/method_catalog.h"

namespace qor {

namespace {

// Where the new count goes: the first argument, when there is one.
int32_t* countOut(const CallBlock* block) {
  if (block->argumentCount < 1) return nullptr;
  return static_cast<int32_t*>(block->arguments[0].value.pointer);
}

template <typename... Methods>
void writeEntries(HostEntry* table, MethodList<Methods...>) {
  ((table[Methods::kNumber + kCallBlockMethodOffset] =
        tableEntry(&Gates<Methods>::callBlockEntry)),
   ...);
}

}  // namespace

void callBlockAddRef(CallBlock* block) {
  auto* reference = static_cast<ComponentReference*>(block->target);
  // Incremented before it is read, so a count of 1 is reported as 2.
  int32_t count = ++reference->referenceCount;
  if (int32_t* out = countOut(block)) *out = count;
  block->result = raw(kResultOk);
}

void callBlockRelease(CallBlock* block) {
  auto* reference = static_cast<ComponentReference*>(block->target);
  // The reference may be gone after this call, so the new count is delivered through the pointer
  // passed in and not read from the reference afterwards.
  block->result = raw(giveBackReferenceCount(block->context, reference, countOut(block)));
}

void writeCallBlockTable(HostEntry (&table)[kCallBlockTableSize]) {
  table[kCallBlockAddRef] = tableEntry(&callBlockAddRef);
  table[kCallBlockRelease] = tableEntry(&callBlockRelease);
  table[2] = nullptr;
  table[3] = nullptr;
  writeEntries(table, ClientMethods{});
}

}  // namespace qor
