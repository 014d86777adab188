// The V1M0 and V1M1 interface method tables share these two entries: both
// versions count a handle the same way.
#include "4_binding/interface_counting.h"

namespace qor {

int32_t interfaceAddRef(CustomHandle* handle, CallContext*, int32_t* newCount) {
  int32_t count = ++handle->referenceCount;
  if (newCount != nullptr) *newCount = count;
  return raw(kResultOk);
}

int32_t interfaceRelease(CustomHandle* handle, CallContext* ctx, int32_t* newCount) {
  int32_t count = --handle->referenceCount;
  if (newCount != nullptr) *newCount = count;
  if (count != 0) return raw(kResultOk);
  return raw(context::destroyInterfaceLink(ctx, handle));
}

}  // namespace qor
