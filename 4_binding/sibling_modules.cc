/*
 * Passes notices to two other host modules through a fresh registry lookup on each call, so no
 * vector is kept between calls. A module that is not found is skipped silently and the notice's
 * return value is dropped, so callers learn nothing of the outcome.
 */
#include "4_binding/sibling_modules.h"

namespace qor {

namespace {

// The vector of the named module, or null when the registry has none.
const HostEntry* findSibling(ModuleRegistry* registry, const char (&name)[9]) {
  const HostEntry* vector = nullptr;
  // A nonzero result counts as not found, whatever was stored in vector.
  if (kernel::findModuleVector(registry, &vector, name) != 0) return nullptr;
  return vector;
}

}  // namespace

void tellQorpecom(ModuleRegistry* registry, CallContext* ctx, ComponentReference* reference) {
  const HostEntry* vector = findSibling(registry, "QORPECOM");
  if (vector == nullptr) return;
  reinterpret_cast<ReferenceNotice>(vector[kSiblingNoticeEntry])(vector[kSiblingValueEntry], ctx,
                                                                 reference);
}

void tellQorpebrg(ModuleRegistry* registry, CallContext* ctx, uint32_t siblingHandle) {
  const HostEntry* vector = findSibling(registry, "QORPEBRG");
  if (vector == nullptr) return;
  reinterpret_cast<HandleNotice>(vector[kSiblingNoticeEntry])(vector[kSiblingValueEntry], ctx,
                                                              siblingHandle);
}

}  // namespace qor
