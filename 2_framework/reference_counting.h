#pragma once
// Giving back a count on a component reference: the count that reaches 0
// has the host destroy the reference.
#include <cstdint>

#include "1_host/call_context.h"
#include "1_host/component.h"

namespace qor {

// Subtracts 1 from the reference's count and stores the new count in
// *countLeft when countLeft is not null. At 0 the host destroys the
// reference and its answer is the result; otherwise 0.
inline int32_t giveBackReferenceCount(CallContext* ctx, ComponentReference* reference,
                                      int32_t* countLeft = nullptr) {
  int32_t count = --reference->referenceCount;
  if (countLeft != nullptr) *countLeft = count;
  if (count != 0) return kResultOk;
  return context::destroyComponentReference(ctx, reference);
}

}  // namespace qor
