/*
 * Allocates descriptors with a type room in front and does the size and address arithmetic for
 * safe arrays. Callers see a pointer to the descriptor itself, and the helpers step back from it
 * to reach the room or the start of the block. Element counts, byte sizes and cell offsets are
 * computed in 64 bits with overflow checks and limited to kMaxArrayBytes.
 */
#include "platform/safe_array_layout.h"

#include <cstring>

#include "platform/allocation.h"

namespace qor::platform {

namespace {

// Exactly the size of an IID; a stored VARTYPE takes bytes 12 to 15.
constexpr size_t kTypeRoom = 16;

// Valid only for a descriptor that has this room in front of it, as those from allocateDescriptor
// do.
unsigned char* roomOf(SAFEARRAY* psa) { return reinterpret_cast<unsigned char*>(psa) - kTypeRoom; }
const unsigned char* roomOf(const SAFEARRAY* psa) {
  return reinterpret_cast<const unsigned char*>(psa) - kTypeRoom;
}

}  // namespace

HRESULT allocateDescriptor(UINT cDims, SAFEARRAY** out) {
  *out = nullptr;
  // cDims is stored in 16 bits; 65536 would be cut to 0.
  if (cDims == 0 || cDims > 0xFFFF) return E_INVALIDARG;
  // offsetof stops before the one declared bound, so the product counts all cDims bounds once.
  size_t size = kTypeRoom + offsetof(SAFEARRAY, rgsabound) + cDims * sizeof(SAFEARRAYBOUND);
  auto* block = static_cast<unsigned char*>(allocateClearedBlock(size));
  if (block == nullptr) return E_OUTOFMEMORY;
  auto* psa = reinterpret_cast<SAFEARRAY*>(block + kTypeRoom);
  psa->cDims = static_cast<USHORT>(cDims);
  *out = psa;
  return S_OK;
}

// The allocation starts at the room, so that address, not psa, goes back to the allocator.
void releaseDescriptor(SAFEARRAY* psa) { releaseBlock(roomOf(psa)); }

VARTYPE storedVartype(const SAFEARRAY* psa) {
  DWORD vt;
  std::memcpy(&vt, roomOf(psa) + kTypeRoom - sizeof(DWORD), sizeof(DWORD));
  return static_cast<VARTYPE>(vt);
}

void storeVartype(SAFEARRAY* psa, VARTYPE vt) {
  DWORD word = vt;
  std::memcpy(roomOf(psa) + kTypeRoom - sizeof(DWORD), &word, sizeof(DWORD));
}

void storeIid(SAFEARRAY* psa, REFIID iid) { std::memcpy(roomOf(psa), &iid, sizeof(IID)); }

void copyTypeRoom(const SAFEARRAY* from, SAFEARRAY* to) {
  std::memcpy(roomOf(to), roomOf(from), kTypeRoom);
}

// On false, size is not written although features is, so callers must use neither.
bool elementTypeOf(VARTYPE vt, ULONG* size, USHORT* features) {
  *features = FADF_HAVEVARTYPE;
  switch (vt) {
    case VT_I1:
    case VT_UI1:
      *size = 1;
      return true;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      *size = 2;
      return true;
    case VT_I4:
    case VT_UI4:
    case VT_R4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR:
      *size = 4;
      return true;
    case VT_R8:
    case VT_DATE:
    case VT_CY:
    case VT_I8:
    case VT_UI8:
      *size = 8;
      return true;
    case VT_DECIMAL:
      *size = sizeof(DECIMAL);
      return true;
    case VT_BSTR:
      *size = sizeof(BSTR);
      *features = FADF_HAVEVARTYPE | FADF_BSTR;
      return true;
    case VT_VARIANT:
      *size = sizeof(VARIANT);
      *features = FADF_HAVEVARTYPE | FADF_VARIANT;
      return true;
    case VT_UNKNOWN:
      *size = sizeof(IUnknown*);
      *features = FADF_HAVEIID | FADF_UNKNOWN;
      return true;
    case VT_DISPATCH:
      *size = sizeof(IDispatch*);
      *features = FADF_HAVEIID | FADF_DISPATCH;
      return true;
    default:
      return false;
  }
}

bool elementCount(const SAFEARRAY* psa, uint64_t* count) {
  uint64_t total = 1;
  const SAFEARRAYBOUND* bounds = boundsOf(psa);
  for (USHORT d = 0; d < psa->cDims; ++d) {
    if (__builtin_mul_overflow(total, uint64_t{bounds[d].cElements}, &total)) return false;
  }
  *count = total;
  return true;
}

// 536870912 elements of 8 bytes make 4294967296 bytes, one over the limit, so the result is false.
bool dataSize(const SAFEARRAY* psa, uint64_t* bytes) {
  uint64_t count;
  if (!elementCount(psa, &count)) return false;
  uint64_t total;
  if (__builtin_mul_overflow(count, uint64_t{psa->cbElements}, &total)) return false;
  if (total > kMaxArrayBytes) return false;
  *bytes = total;
  return true;
}

// Adds up each zero-based index times the product of the extents to its left. In a 2 by 3 array
// with lower bounds 0, indices (1, 2) give cell 1 + 2 * 2 = 5.
HRESULT elementAddress(SAFEARRAY* psa, const LONG* indices, void** address) {
  if (psa->cDims == 0 || psa->pvData == nullptr) return E_INVALIDARG;
  const SAFEARRAYBOUND* bounds = boundsOf(psa);
  uint64_t cell = 0;
  uint64_t stride = 1;
  // indices[0] belongs to the leftmost dimension, kept last in rgsabound.
  for (USHORT d = 0; d < psa->cDims; ++d) {
    const SAFEARRAYBOUND& bound = bounds[psa->cDims - 1 - d];
    // Widened first, because an index of 2147483647 over a lower bound of -2147483648 gives
    // 4294967295, too large for a LONG.
    int64_t relative = int64_t{indices[d]} - bound.lLbound;
    if (relative < 0 || static_cast<uint64_t>(relative) >= bound.cElements) return DISP_E_BADINDEX;
    uint64_t step;
    if (__builtin_mul_overflow(static_cast<uint64_t>(relative), stride, &step) ||
        __builtin_add_overflow(cell, step, &cell) ||
        __builtin_mul_overflow(stride, uint64_t{bound.cElements}, &stride)) {
      return DISP_E_BADINDEX;
    }
  }
  uint64_t offset;
  if (__builtin_mul_overflow(cell, uint64_t{psa->cbElements}, &offset) || offset > kMaxArrayBytes) {
    return DISP_E_BADINDEX;
  }
  *address = static_cast<unsigned char*>(psa->pvData) + offset;
  return S_OK;
}

}  // namespace qor::platform
