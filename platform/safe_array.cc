// Safe array descriptors and data: creation, bounds, locks, destruction.
// The layout is in safe_array_layout.h, element ownership in
// safe_array_elements.h.
#include "platform/allocation.h"
#include "platform/safe_array_elements.h"
#include "platform/safe_array_layout.h"

using namespace qor::platform;

namespace {

// The lock count stays within 16 bits, as Windows keeps it.
constexpr ULONG kMaxLocks = 0xFFFF;
// Data that the array does not own: on the stack, static or inside a record.
constexpr USHORT kForeignData = FADF_AUTO | FADF_STATIC | FADF_EMBEDDED;

// Read atomically because SafeArrayLock and SafeArrayUnlock may change cLocks on other threads.
ULONG lockCount(const SAFEARRAY* psa) { return __atomic_load_n(&psa->cLocks, __ATOMIC_SEQ_CST); }

}  // namespace

// Leaves features and element size at zero; the caller must set them before SafeArrayAllocData,
// which sizes the block from them.
HRESULT WINAPI SafeArrayAllocDescriptor(UINT cDims, SAFEARRAY** ppsaOut) {
  if (ppsaOut == nullptr) return E_INVALIDARG;
  return allocateDescriptor(cDims, ppsaOut);
}

HRESULT WINAPI SafeArrayAllocDescriptorEx(VARTYPE vt, UINT cDims, SAFEARRAY** ppsaOut) {
  if (ppsaOut == nullptr) return E_INVALIDARG;
  *ppsaOut = nullptr;
  ULONG size;
  USHORT features;
  if (!elementTypeOf(vt, &size, &features)) return E_INVALIDARG;
  SAFEARRAY* psa;
  HRESULT hr = allocateDescriptor(cDims, &psa);
  if (FAILED(hr)) return hr;
  psa->fFeatures = features;
  psa->cbElements = size;
  // The IID and the VARTYPE share the room in front of the descriptor, so one array carries one or
  // the other and its feature flag tells which.
  if (features & FADF_HAVEIID) {
    storeIid(psa, vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown);
  } else {
    storeVartype(psa, vt);
  }
  *ppsaOut = psa;
  return S_OK;
}

// Needs the bounds and cbElements in place. The block must be zeroed: null strings, null interface
// pointers and VT_EMPTY variants are what element clearing and copying take as empty cells.
HRESULT WINAPI SafeArrayAllocData(SAFEARRAY* psa) {
  if (psa == nullptr) return E_INVALIDARG;
  uint64_t bytes;
  if (!dataSize(psa, &bytes)) return E_OUTOFMEMORY;
  void* data = allocateClearedBlock(static_cast<size_t>(bytes));
  if (data == nullptr) return E_OUTOFMEMORY;
  psa->pvData = data;
  return S_OK;
}

SAFEARRAY* WINAPI SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
  if (rgsabound == nullptr) return nullptr;
  SAFEARRAY* psa;
  if (FAILED(SafeArrayAllocDescriptorEx(vt, cDims, &psa))) return nullptr;
  // The descriptor keeps the rightmost dimension first.
  SAFEARRAYBOUND* bounds = boundsOf(psa);
  // Creation bounds of 2 by 3 are stored as bounds[1] = 2 and bounds[0] = 3; SafeArrayGetLBound,
  // SafeArrayGetUBound and elementAddress undo the same reversal.
  for (UINT d = 0; d < cDims; ++d) bounds[cDims - 1 - d] = rgsabound[d];
  if (FAILED(SafeArrayAllocData(psa))) {
    // No data exists yet, so the descriptor alone is released.
    releaseDescriptor(psa);
    return nullptr;
  }
  return psa;
}

SAFEARRAY* WINAPI SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
  SAFEARRAYBOUND bound{cElements, lLbound};
  return SafeArrayCreate(vt, 1, &bound);
}

// Frees what the elements own before the block that holds them. Foreign data keeps its block and
// pvData, but its owning cells are left empty, so a repeated call frees nothing twice.
HRESULT WINAPI SafeArrayDestroyData(SAFEARRAY* psa) {
  if (psa == nullptr) return E_INVALIDARG;
  if (lockCount(psa) != 0) return DISP_E_ARRAYISLOCKED;
  if (psa->pvData == nullptr) return S_OK;
  uint64_t count;
  if (elementCount(psa, &count)) clearElements(psa->fFeatures, psa->cbElements, psa->pvData, count);
  if (!(psa->fFeatures & kForeignData)) {
    releaseBlock(psa->pvData);
    psa->pvData = nullptr;
  }
  return S_OK;
}

HRESULT WINAPI SafeArrayDestroyDescriptor(SAFEARRAY* psa) {
  if (psa == nullptr) return S_OK;
  if (lockCount(psa) != 0) return DISP_E_ARRAYISLOCKED;
  releaseDescriptor(psa);
  return S_OK;
}

// The data goes first because clearing it needs the descriptor's bounds, features and element
// size. A locked array is refused before anything is freed and stays whole.
HRESULT WINAPI SafeArrayDestroy(SAFEARRAY* psa) {
  if (psa == nullptr) return S_OK;
  HRESULT hr = SafeArrayDestroyData(psa);
  if (FAILED(hr)) return hr;
  return SafeArrayDestroyDescriptor(psa);
}

UINT WINAPI SafeArrayGetDim(SAFEARRAY* psa) { return psa == nullptr ? 0 : psa->cDims; }

UINT WINAPI SafeArrayGetElemsize(SAFEARRAY* psa) { return psa == nullptr ? 0 : psa->cbElements; }

// nDim counts from 1 at the leftmost dimension, which is stored last: with three dimensions, nDim
// 1 reads bounds[2] and nDim 3 reads bounds[0].
HRESULT WINAPI SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
  if (psa == nullptr || plLbound == nullptr) return E_INVALIDARG;
  if (nDim == 0 || nDim > psa->cDims) return DISP_E_BADINDEX;
  *plLbound = boundsOf(psa)[psa->cDims - nDim].lLbound;
  return S_OK;
}

HRESULT WINAPI SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
  if (psa == nullptr || plUbound == nullptr) return E_INVALIDARG;
  if (nDim == 0 || nDim > psa->cDims) return DISP_E_BADINDEX;
  // The sum is made in 64 bits because cElements is unsigned. Lower bound 1 with 5 elements gives
  // 5; lower bound 0 with no elements gives -1, one below the lower bound.
  const SAFEARRAYBOUND& bound = boundsOf(psa)[psa->cDims - nDim];
  *plUbound = static_cast<LONG>(static_cast<int64_t>(bound.lLbound) + bound.cElements - 1);
  return S_OK;
}

// Interface arrays made here carry an IID instead of a stored VARTYPE, so their type is derived
// from the feature flags. A descriptor with none of these flags has no known type and gives
// E_INVALIDARG.
HRESULT WINAPI SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
  if (psa == nullptr || pvt == nullptr) return E_INVALIDARG;
  if (psa->fFeatures & FADF_HAVEVARTYPE) {
    *pvt = storedVartype(psa);
  } else if (psa->fFeatures & FADF_RECORD) {
    *pvt = VT_RECORD;
  } else if (psa->fFeatures & FADF_DISPATCH) {
    *pvt = VT_DISPATCH;
  } else if (psa->fFeatures & FADF_UNKNOWN) {
    *pvt = VT_UNKNOWN;
  } else {
    return E_INVALIDARG;
  }
  return S_OK;
}

HRESULT WINAPI SafeArrayLock(SAFEARRAY* psa) {
  if (psa == nullptr) return E_INVALIDARG;
  ULONG count = lockCount(psa);
  // A failed exchange reloads count with the current value, so the limit is checked again before
  // each new attempt.
  do {
    if (count >= kMaxLocks) return E_UNEXPECTED;
  } while (!__atomic_compare_exchange_n(&psa->cLocks, &count, count + 1, false, __ATOMIC_SEQ_CST,
                                        __ATOMIC_SEQ_CST));
  return S_OK;
}

HRESULT WINAPI SafeArrayUnlock(SAFEARRAY* psa) {
  if (psa == nullptr) return E_INVALIDARG;
  ULONG count = lockCount(psa);
  do {
    // Checked on each attempt, so an unlock without a matching lock cannot wrap the count below
    // zero.
    if (count == 0) return E_UNEXPECTED;
  } while (!__atomic_compare_exchange_n(&psa->cLocks, &count, count - 1, false, __ATOMIC_SEQ_CST,
                                        __ATOMIC_SEQ_CST));
  return S_OK;
}

// On success the lock stays held until SafeArrayUnaccessData; until then SafeArrayDestroy returns
// DISP_E_ARRAYISLOCKED. The pointer handed out is null when the array has no data.
HRESULT WINAPI SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
  if (psa == nullptr || ppvData == nullptr) return E_INVALIDARG;
  HRESULT hr = SafeArrayLock(psa);
  if (FAILED(hr)) return hr;
  *ppvData = psa->pvData;
  return S_OK;
}

HRESULT WINAPI SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

// Takes no lock, so the caller must keep the data from being destroyed while it uses the pointer.
HRESULT WINAPI SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData) {
  if (psa == nullptr || rgIndices == nullptr || ppvData == nullptr) return E_INVALIDARG;
  return elementAddress(psa, rgIndices, ppvData);
}
