/*
 * Splits a VARTYPE into its base type and its modifier bits, then judges the base by the modifiers
 * found with it.
 */
#include "platform/variant_types.h"

namespace qor::platform {

bool isVariantType(VARTYPE vt) {
  VARTYPE base = vt & VT_TYPEMASK;
  VARTYPE modifiers = vt & ~VT_TYPEMASK;
  // VT_VECTOR lies outside VT_TYPEMASK, so VT_VECTOR | VT_I4 stops here although its base is
  // listed below.
  if (modifiers & ~(VT_ARRAY | VT_BYREF)) return false;
  switch (base) {
    case VT_EMPTY:
    case VT_NULL:
      return modifiers == 0;
    case VT_VARIANT:
      return modifiers != 0;
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_ERROR:
    case VT_BOOL:
    case VT_UNKNOWN:
    case VT_DECIMAL:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
      return true;
    default:
      return false;
  }
}

}  // namespace qor::platform
