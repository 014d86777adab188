#pragma once
// How this library lays out a safe array: the descriptor with a 16-byte room
// in front (the element type's IID for FADF_HAVEIID, or its VARTYPE in the
// room's last four bytes for FADF_HAVEVARTYPE, where Windows keeps them), the
// bounds in reverse of creation order, and column-major data (the leftmost
// index varies fastest).
#include "platform/automation.h"

namespace qor::platform {

// Largest data block of one array: sizes are 32-bit in the descriptor.
constexpr uint64_t kMaxArrayBytes = 0xFFFFFFFF;

// The descriptor's cDims bounds (rgsabound is declared with one).
inline SAFEARRAYBOUND* boundsOf(SAFEARRAY* psa) { return psa->rgsabound; }
inline const SAFEARRAYBOUND* boundsOf(const SAFEARRAY* psa) { return psa->rgsabound; }

// A zeroed descriptor with room for cDims bounds (1 to 65535), nothing else set.
HRESULT allocateDescriptor(UINT cDims, SAFEARRAY** out);
// Frees a descriptor of allocateDescriptor.
void releaseDescriptor(SAFEARRAY* psa);

// The element type kept in front of the descriptor (FADF_HAVEVARTYPE).
VARTYPE storedVartype(const SAFEARRAY* psa);
void storeVartype(SAFEARRAY* psa, VARTYPE vt);
// The interface id kept in front of the descriptor (FADF_HAVEIID).
void storeIid(SAFEARRAY* psa, REFIID iid);
// Copies the room in front of one descriptor to another.
void copyTypeRoom(const SAFEARRAY* from, SAFEARRAY* to);

// Element size and fFeatures for arrays of vt; false for types arrays cannot hold.
bool elementTypeOf(VARTYPE vt, ULONG* size, USHORT* features);

// The number of elements; false when it exceeds what any array can hold.
bool elementCount(const SAFEARRAY* psa, uint64_t* count);
// The size of the data in bytes; false beyond kMaxArrayBytes.
bool dataSize(const SAFEARRAY* psa, uint64_t* bytes);
// The address of the element at indices (leftmost dimension first);
// DISP_E_BADINDEX outside the bounds, E_INVALIDARG without data or dimensions.
HRESULT elementAddress(SAFEARRAY* psa, const LONG* indices, void** address);

}  // namespace qor::platform
