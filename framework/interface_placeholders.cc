/*
 * Both functions return kResultOk without writing newCount, so its old value stays.
 */
#include "framework/interface_placeholders.h"

namespace qor {

int32_t interfaceAddRefPlaceholder(CustomHandle*, CallContext*, int32_t*) { return kResultOk; }

int32_t interfaceReleasePlaceholder(CustomHandle*, CallContext*, int32_t*) { return kResultOk; }

}  // namespace qor
