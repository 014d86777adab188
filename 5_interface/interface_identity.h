#pragma once
// The IUnknown slots of the three client interfaces and the support-error-info
// answer. Identity questions are the host runtime's to answer; the module
// checks the chain, forwards, and counts the link's client references.
#include "1_host/guid.h"
#include "1_host/interface_object.h"
#include "5_interface/client_interface.h"
#include "platform/automation.h"

namespace qor {

// The runtime's queryInterface decides and stores into *out; S_OK when it
// found the interface, E_NOINTERFACE when not, finishCall's HRESULT when
// the runtime failed.
template <ClientInterface kVersion>
HRESULT STDMETHODCALLTYPE clientQueryInterface(InterfaceObject* self, const Guid* iid, void** out);

// One more client reference on the interface's link; the new count.
template <ClientInterface kVersion>
ULONG STDMETHODCALLTYPE clientAddRef(InterfaceObject* self);

// One client reference less; the new count. The release that reaches 0 tells
// the runtime (linkReleased) exactly once.
template <ClientInterface kVersion>
ULONG STDMETHODCALLTYPE clientRelease(InterfaceObject* self);

// S_OK for the V1M0 and V1M1 ids, S_FALSE for any other. Checks nothing:
// the answer does not depend on the object.
HRESULT STDMETHODCALLTYPE clientInterfaceSupportsErrorInfo(InterfaceObject* self, const Guid* iid);

}  // namespace qor
