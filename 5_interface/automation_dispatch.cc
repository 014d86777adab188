#include "5_interface/automation_dispatch.h"

#include "1_host/class_ids.h"
#include "5_interface/link_checks.h"

namespace qor {

namespace {

// Only the primary language of a locale counts; the library is looked up
// with it alone.
constexpr LCID kPrimaryLanguageMask = 0x3FF;
constexpr LCID kNeutralLanguage = 0;
constexpr LCID kEnglishLanguage = 9;

constexpr int kGetTypeInfoSlot = 4;

// A client may pass none for the id; that is no IID_NULL either.
bool isNullIid(const Guid* iid) {
  static constexpr Guid kNullIid{};
  return iid != nullptr && sameGuid(*iid, kNullIid);
}

const GUID& asGuid(const Guid& guid) { return reinterpret_cast<const GUID&>(guid); }

using GetTypeInfoSlot = HRESULT(STDMETHODCALLTYPE*)(InterfaceObject*, UINT, LCID, ITypeInfo**);

// The interface's own GetTypeInfo, through its function table, as a client
// would reach it.
HRESULT ownTypeInfo(InterfaceObject* self, LCID lcid, ITypeInfo** typeInfo) {
  auto slots = static_cast<const GetTypeInfoSlot*>(self->functionTable);
  return slots[kGetTypeInfoSlot](self, 0, lcid, typeInfo);
}

// Loads the type information of iid from the registered library.
HRESULT loadTypeInfo(const Guid* iid, LCID language, ITypeInfo** loaded) {
  ITypeLib* library = nullptr;
  HRESULT hr = LoadRegTypeLib(asGuid(kTypeLibraryId), kTypeLibraryMajorVersion,
                              kTypeLibraryMinorVersion, language, &library);
  if (FAILED(hr)) return hr;
  hr = library->GetTypeInfoOfGuid(asGuid(*iid), loaded);
  library->Release();
  return hr;
}

}  // namespace

template <ClientInterface kVersion>
HRESULT STDMETHODCALLTYPE clientGetTypeInfoCount(InterfaceObject* self, UINT* count) {
  if (checkInterfaceChain(self, kVersion, CheckWording::kPSelf) == nullptr) return E_UNEXPECTED;
  if (count == nullptr) return E_POINTER;
  *count = 1;
  return S_OK;
}

template <ClientInterface kVersion>
HRESULT STDMETHODCALLTYPE clientGetTypeInfo(InterfaceObject* self, UINT index, LCID lcid,
                                            ITypeInfo** typeInfo) {
  if (checkInterfaceChain(self, kVersion, CheckWording::kPSelf) == nullptr) return E_UNEXPECTED;
  if (index != 0) return TYPE_E_ELEMENTNOTFOUND;
  if (typeInfo == nullptr) return E_POINTER;
  *typeInfo = nullptr;
  LCID language = lcid & kPrimaryLanguageMask;
  if (language != kNeutralLanguage && language != kEnglishLanguage) return DISP_E_UNKNOWNLCID;
  // The cache may be filled by another thread at any moment: read it the way
  // it is written, interlocked.
  auto* cached = static_cast<ITypeInfo*>(
      InterlockedCompareExchangePointer(&self->cachedTypeInfo, nullptr, nullptr));
  if (cached == nullptr) {
    ITypeInfo* loaded = nullptr;
    HRESULT hr = loadTypeInfo(checkedInterfaceId(kVersion), language, &loaded);
    if (FAILED(hr)) return hr;
    // Two first calls may race: the one that fills the cache keeps its
    // reference there; the other gives its own back and uses the cached one.
    void* previous = InterlockedCompareExchangePointer(&self->cachedTypeInfo, loaded, nullptr);
    if (previous != nullptr) {
      loaded->Release();
      cached = static_cast<ITypeInfo*>(previous);
    } else {
      cached = loaded;
    }
  }
  cached->AddRef();
  *typeInfo = cached;
  return S_OK;
}

template <ClientInterface kVersion>
HRESULT STDMETHODCALLTYPE clientGetIDsOfNames(InterfaceObject* self, const Guid* iid,
                                              LPOLESTR* names, UINT count, LCID lcid,
                                              DISPID* ids) {
  if (checkInterfaceChain(self, kVersion, CheckWording::kPSelf) == nullptr) return E_UNEXPECTED;
  if (!isNullIid(iid)) return DISP_E_UNKNOWNINTERFACE;
  ITypeInfo* typeInfo = nullptr;
  HRESULT hr = ownTypeInfo(self, lcid, &typeInfo);
  if (FAILED(hr)) return hr;
  hr = typeInfo->GetIDsOfNames(names, count, ids);
  typeInfo->Release();
  return hr;
}

template <ClientInterface kVersion>
HRESULT STDMETHODCALLTYPE clientInvoke(InterfaceObject* self, DISPID member, const Guid* iid,
                                       LCID lcid, WORD flags, DISPPARAMS* parameters,
                                       VARIANT* result, EXCEPINFO* exception,
                                       UINT* argumentError) {
  if (checkInterfaceChain(self, kVersion, CheckWording::kSelf) == nullptr) return E_UNEXPECTED;
  if (!isNullIid(iid)) return DISP_E_UNKNOWNINTERFACE;
  ITypeInfo* typeInfo = nullptr;
  HRESULT hr = ownTypeInfo(self, lcid, &typeInfo);
  if (FAILED(hr)) return hr;
  // Error information left on the thread by an earlier call must not be
  // taken for this call's.
  SetErrorInfo(0, nullptr);
  hr = typeInfo->Invoke(self, member, flags, parameters, result, exception, argumentError);
  typeInfo->Release();
  return hr;
}

#define QOR_INSTANTIATE_DISPATCH(version)                                                      \
  template HRESULT STDMETHODCALLTYPE clientGetTypeInfoCount<version>(InterfaceObject*, UINT*); \
  template HRESULT STDMETHODCALLTYPE clientGetTypeInfo<version>(InterfaceObject*, UINT, LCID,  \
                                                                ITypeInfo**);                   \
  template HRESULT STDMETHODCALLTYPE clientGetIDsOfNames<version>(                             \
      InterfaceObject*, const Guid*, LPOLESTR*, UINT, LCID, DISPID*);                           \
  template HRESULT STDMETHODCALLTYPE clientInvoke<version>(                                    \
      InterfaceObject*, DISPID, const Guid*, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,     \
      UINT*);
QOR_INSTANTIATE_DISPATCH(ClientInterface::kV1M0)
QOR_INSTANTIATE_DISPATCH(ClientInterface::kV1M1)
#undef QOR_INSTANTIATE_DISPATCH

}  // namespace qor
