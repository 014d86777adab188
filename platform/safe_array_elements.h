#pragma once
// What a safe array's elements own, by the array's features: FADF_BSTR
// elements own their strings, FADF_VARIANT elements their variants' values,
// FADF_UNKNOWN and FADF_DISPATCH elements one reference each; other elements
// are plain bytes.
#include "platform/automation.h"

namespace qor::platform {

// Frees what count elements at data own and leaves them empty.
void clearElements(USHORT features, ULONG elementSize, void* data, uint64_t count);
// Copies count elements from source into the zeroed target; on failure
// (E_OUTOFMEMORY, or a variant's own failure) the copies made are cleared again.
HRESULT copyElements(USHORT features, ULONG elementSize, const void* source, void* target,
                     uint64_t count);

}  // namespace qor::platform
