/*
 * Answers the IUnknown slots of an interface object once its chain to the component manager has
 * been checked. QueryInterface hands the question to the host runtime, while AddRef and Release
 * change a count kept in the interface's link, not in the interface object. The Release that
 * brings the count to 0 opens a call context and reports the link to the runtime.
 */
#include "5_interface/interface_identity.h"

#include "1_host/call_context.h"
#include "1_host/class_ids.h"
#include "1_host/dual_runtime.h"
#include "5_interface/link_checks.h"

namespace qor {

namespace {

// What AddRef and Release answer when a debugger resumed after a failed
// check: no count is known.
constexpr ULONG kNoCount = 0;

}  // namespace

template <ClientInterface kVersion>
HRESULT STDMETHODCALLTYPE clientQueryInterface(InterfaceObject* self, const Guid* iid, void** out) {
  ComponentManager* manager = checkInterfaceChain(self, kVersion, CheckWording::kPSelf);
  if (manager == nullptr) return E_UNEXPECTED;
  DualRuntime* runtime = manager->pRuntime;
  // Starts at 0, so a runtime that succeeds without setting it gives E_NOINTERFACE.
  int32_t found = 0;
  ServiceResult status{runtime->queryInterface(runtime, manager, iid, out, &found)};
  if (failed(status)) {
    // A context is opened only on failure, for finishCall to turn the raw status into the HRESULT.
    CallContext context;
    initContext(runtime, &context);
    return runtime->finishCall(&context, raw(status));
  }
  return found != 0 ? S_OK : E_NOINTERFACE;
}

template <ClientInterface kVersion>
ULONG STDMETHODCALLTYPE clientAddRef(InterfaceObject* self) {
  if (checkInterfaceChain(self, kVersion, CheckWording::kPSelf) == nullptr) return kNoCount;
  InterfaceLink* link = self->pIfaceLink;
  // A count read as 0 is reported instead of raised to 1: the release that reached 0 belongs to
  // the runtime.
  if (!checkLinkCount(link)) return kNoCount;
  return static_cast<ULONG>(InterlockedIncrement(reinterpret_cast<LONG volatile*>(&link->refcnt)));
}

template <ClientInterface kVersion>
ULONG STDMETHODCALLTYPE clientRelease(InterfaceObject* self) {
  ComponentManager* manager = checkInterfaceChain(self, kVersion, CheckWording::kPSelf);
  if (manager == nullptr) return kNoCount;
  InterfaceLink* link = self->pIfaceLink;
  if (!checkLinkCount(link)) return kNoCount;
  // Use the value the decrement returns, not a second read of refcnt: from 2, two racing releases
  // get 1 and 0, so just one of them sees 0.
  ULONG count =
      static_cast<ULONG>(InterlockedDecrement(reinterpret_cast<LONG volatile*>(&link->refcnt)));
  if (count == 0) {
    // Only the thread whose decrement reached 0 gets here; the link may be
    // gone once the runtime has been told.
    DualRuntime* runtime = manager->pRuntime;
    CallContext context;
    initContext(runtime, &context);
    runtime->linkReleased(&context, link);
  }
  return count;
}

HRESULT STDMETHODCALLTYPE clientInterfaceSupportsErrorInfo(InterfaceObject*, const Guid* iid) {
  // A none id, which a client may pass, names neither interface.
  if (iid == nullptr) return S_FALSE;
  return sameGuid(*iid, IYO_V1M0_IID) || sameGuid(*iid, IYO_V1M1_IID) ? S_OK : S_FALSE;
}

#define QOR_INSTANTIATE_IDENTITY(version)                                                      \
  template HRESULT STDMETHODCALLTYPE clientQueryInterface<version>(InterfaceObject*,           \
                                                                   const Guid*, void**);        \
  template ULONG STDMETHODCALLTYPE clientAddRef<version>(InterfaceObject*);                     \
  template ULONG STDMETHODCALLTYPE clientRelease<version>(InterfaceObject*);
// The template bodies are visible in this file alone, so each version the function tables name
// needs a line here or the link fails.
QOR_INSTANTIATE_IDENTITY(ClientInterface::kV1M0)
QOR_INSTANTIATE_IDENTITY(ClientInterface::kV1M1)
QOR_INSTANTIATE_IDENTITY(ClientInterface::kSupportErrorInfo)
#undef QOR_INSTANTIATE_IDENTITY

}  // namespace qor
