#pragma once
// The handle the host calls the interface method tables with. The host makes
// and lays out the record; the module uses only its reference count (counted
// by interface AddRef and Release) and the component reference that the
// interface gates lock and call.
#include <cstdint>

#include "1_host/component.h"
#include "1_host/layout_check.h"

namespace qor {

struct CustomHandle {
  uint32_t hostWords[6];  // the host's; never read or written by the module
  int32_t referenceCount;  // counted without interlocking
  ComponentReference* componentReference;
};
QOR_CHECK_OFFSET(CustomHandle, referenceCount, 24);
QOR_CHECK_OFFSET(CustomHandle, componentReference, 28);

}  // namespace qor
