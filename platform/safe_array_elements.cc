/*
 * Copies, stores and frees safe array elements according to what the feature flags say they own.
 * The per-element helpers pick string, variant, interface or plain bytes, and the bulk functions
 * repeat them over a data block. Get, put and copy build on these: get and put find the cell with
 * elementAddress and hold a lock while they work on it, while a whole-array copy builds a new
 * descriptor and fills its zeroed data. Replacing an element secures the new value before it gives
 * up the old one.
 */
#include "platform/safe_array_elements.h"

#include <cstring>

#include "platform/safe_array_layout.h"

namespace qor::platform {

namespace {

constexpr USHORT kInterfaceElements = FADF_UNKNOWN | FADF_DISPATCH;

// A copy of one string element; false without memory.
bool duplicate(BSTR source, BSTR* copy) {
  *copy = nullptr;
  // A null string copies to null and counts as success, so a null result further down can only
  // mean that memory ran out. Copying by byte length keeps embedded NULs and odd byte counts.
  if (source == nullptr) return true;
  *copy = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(source), SysStringByteLen(source));
  return *copy != nullptr;
}

// Leaves the cell empty as well as freed, so clearing it again does no harm; VariantClear resets
// the type itself.
void clearElement(USHORT features, void* cell) {
  if (features & FADF_BSTR) {
    auto* text = static_cast<BSTR*>(cell);
    SysFreeString(*text);
    *text = nullptr;
  } else if (features & FADF_VARIANT) {
    VariantClear(static_cast<VARIANT*>(cell));
  } else if (features & kInterfaceElements) {
    auto* object = static_cast<IUnknown**>(cell);
    if (*object != nullptr) (*object)->Release();
    *object = nullptr;
  }
}

// Copies one element into an empty cell.
HRESULT copyElement(USHORT features, ULONG elementSize, const void* source, void* cell) {
  if (features & FADF_BSTR) {
    return duplicate(*static_cast<const BSTR*>(source), static_cast<BSTR*>(cell)) ? S_OK
                                                                                 : E_OUTOFMEMORY;
  }
  if (features & FADF_VARIANT) {
    // VariantCopy clears its destination first, so a cell with leftover bytes, such as the
    // caller's buffer in SafeArrayGetElement, must become VT_EMPTY before the call.
    VariantInit(static_cast<VARIANT*>(cell));
    return VariantCopy(static_cast<VARIANT*>(cell), static_cast<const VARIANT*>(source));
  }
  if (features & kInterfaceElements) {
    IUnknown* object = *static_cast<IUnknown* const*>(source);
    if (object != nullptr) object->AddRef();
    *static_cast<IUnknown**>(cell) = object;
    return S_OK;
  }
  std::memcpy(cell, source, elementSize);
  return S_OK;
}

}  // namespace

void clearElements(USHORT features, ULONG elementSize, void* data, uint64_t count) {
  // Plain bytes own nothing, so the walk over the cells is skipped.
  if (!(features & (FADF_BSTR | FADF_VARIANT | kInterfaceElements))) return;
  auto* cell = static_cast<unsigned char*>(data);
  for (uint64_t i = 0; i < count; ++i, cell += elementSize) clearElement(features, cell);
}

HRESULT copyElements(USHORT features, ULONG elementSize, const void* source, void* target,
                     uint64_t count) {
  if (!(features & (FADF_BSTR | FADF_VARIANT | kInterfaceElements))) {
    std::memcpy(target, source, static_cast<size_t>(count * elementSize));
    return S_OK;
  }
  auto* from = static_cast<const unsigned char*>(source);
  auto* to = static_cast<unsigned char*>(target);
  for (uint64_t i = 0; i < count; ++i) {
    HRESULT hr = copyElement(features, elementSize, from + i * elementSize, to + i * elementSize);
    if (FAILED(hr)) {
      // Cells 0 to i - 1 hold finished copies, and the failed cell was left empty. A failure at i
      // = 2 clears cells 0 and 1.
      clearElements(features, elementSize, target, i);
      return hr;
    }
  }
  return S_OK;
}

}  // namespace qor::platform

using namespace qor::platform;

// Gives the caller its own copy: a new string, a copied variant or an added reference, which the
// caller must free. Whatever pv held before is overwritten without being freed.
HRESULT WINAPI SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  if (psa == nullptr || rgIndices == nullptr || pv == nullptr) return E_INVALIDARG;
  if (psa->fFeatures & FADF_RECORD) return E_NOTIMPL;
  void* cell;
  HRESULT hr = elementAddress(psa, rgIndices, &cell);
  if (FAILED(hr)) return hr;
  hr = SafeArrayLock(psa);
  if (FAILED(hr)) return hr;
  hr = copyElement(psa->fFeatures, psa->cbElements, cell, pv);
  SafeArrayUnlock(psa);
  return hr;
}

HRESULT WINAPI SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  if (psa == nullptr || rgIndices == nullptr) return E_INVALIDARG;
  if (psa->fFeatures & FADF_RECORD) return E_NOTIMPL;
  USHORT features = psa->fFeatures;
  // Strings and interfaces come as the pointer itself; everything else by address.
  if (pv == nullptr && !(features & (FADF_BSTR | kInterfaceElements))) return E_INVALIDARG;
  void* cell;
  HRESULT hr = elementAddress(psa, rgIndices, &cell);
  if (FAILED(hr)) return hr;
  hr = SafeArrayLock(psa);
  if (FAILED(hr)) return hr;
  if (features & FADF_BSTR) {
    BSTR copy;
    // The copy is made before the old string is freed, so a failure keeps the element and storing
    // an element's own string back into it works.
    if (duplicate(static_cast<BSTR>(pv), &copy)) {
      clearElement(features, cell);
      *static_cast<BSTR*>(cell) = copy;
    } else {
      hr = E_OUTOFMEMORY;
    }
  } else if (features & FADF_VARIANT) {
    // Copy first, so that a failed copy leaves the element as it was.
    VARIANT copy;
    VariantInit(&copy);
    hr = VariantCopy(&copy, static_cast<const VARIANT*>(pv));
    if (SUCCEEDED(hr)) {
      // Clearing can be refused, for example when the old variant holds a locked array. The
      // element then stays as it was and the new copy is freed.
      hr = VariantClear(static_cast<VARIANT*>(cell));
      if (SUCCEEDED(hr)) {
        *static_cast<VARIANT*>(cell) = copy;
      } else {
        VariantClear(&copy);
      }
    }
  } else if (features & kInterfaceElements) {
    auto* object = static_cast<IUnknown*>(pv);
    // The reference is added before the old one is released; otherwise storing the object already
    // in the cell could destroy it when the cell held its last reference.
    if (object != nullptr) object->AddRef();
    clearElement(features, cell);
    *static_cast<IUnknown**>(cell) = object;
  } else {
    std::memcpy(cell, pv, psa->cbElements);
  }
  SafeArrayUnlock(psa);
  return hr;
}

HRESULT WINAPI SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
  if (ppsaOut == nullptr) return E_INVALIDARG;
  *ppsaOut = nullptr;
  // A null array copies to a null array, which is success.
  if (psa == nullptr) return S_OK;
  if (psa->fFeatures & FADF_RECORD) return E_NOTIMPL;
  SAFEARRAY* copy;
  HRESULT hr = allocateDescriptor(psa->cDims, &copy);
  if (FAILED(hr)) return hr;
  // The copy lives on the heap whatever the original's storage was.
  copy->fFeatures = psa->fFeatures & ~(FADF_AUTO | FADF_STATIC | FADF_EMBEDDED | FADF_FIXEDSIZE);
  copy->cbElements = psa->cbElements;
  std::memcpy(boundsOf(copy), boundsOf(psa), psa->cDims * sizeof(SAFEARRAYBOUND));
  if (psa->fFeatures & (FADF_HAVEIID | FADF_HAVEVARTYPE)) copyTypeRoom(psa, copy);
  if (psa->pvData != nullptr) {
    uint64_t count;
    // SafeArrayAllocData sizes the block from the bounds and element size just copied, and zeroes
    // it as copyElements requires.
    hr = elementCount(psa, &count) ? SafeArrayAllocData(copy) : E_OUTOFMEMORY;
    if (SUCCEEDED(hr)) {
      hr = copyElements(psa->fFeatures, psa->cbElements, psa->pvData, copy->pvData, count);
    }
    if (FAILED(hr)) {
      // Cells copied before the failure are already cleared and the rest are still zero, so this
      // only has blocks left to free.
      SafeArrayDestroy(copy);
      return hr;
    }
  }
  *ppsaOut = copy;
  return S_OK;
}
