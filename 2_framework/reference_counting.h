#pragma once
// Giving back a count on a component reference: the count that reaches 0
// has the host destroy the reference.
#include <cstdint>

#include "1_host/call_context.h"
#include "1_host/component.h"
#include "1_host/service_result.h"

namespace qor {

// Subtracts 1 from the reference's count and stores the new count in
// *countLeft when countLeft is not null. At 0 the host destroys the
// reference and its answer is the result; otherwise done.
inline ServiceResult giveBackReferenceCount(CallContext* ctx, ComponentReference* reference,
                                            int32_t* countLeft = nullptr) {
  int32_t count = --reference->referenceCount;
  if (countLeft != nullptr) *countLeft = count;
  if (count != 0) return kServiceOk;
  return context::destroyComponentReference(ctx, reference);
}

}  // namespace qor
