#pragma once
// Which VARTYPEs a VARIANT may hold in this library.
#include "platform/automation.h"

namespace qor::platform {

// True for the types a VARIANT may carry: the scalar, string, interface and
// decimal types, alone or with VT_ARRAY and/or VT_BYREF; VT_EMPTY and VT_NULL
// alone; VT_VARIANT only with VT_ARRAY or VT_BYREF. VT_RECORD is not supported.
bool isVariantType(VARTYPE vt);

}  // namespace qor::platform
