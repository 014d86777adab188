#pragma once
// The four automation slots of the V1M0 and V1M1 interfaces. Late-bound
// clients are served entirely by the registered type library: its type
// information names the members and runs Invoke against the interface
// object's own function table, so every late-bound call ends in the same
// method slot an early-bound client calls.
#include "1_host/guid.h"
#include "1_host/interface_object.h"
#include "5_interface/client_interface.h"
#include "platform/automation.h"

namespace qor {

// Always one type information. A none count reference answers E_POINTER.
template <ClientInterface kVersion>
HRESULT STDMETHODCALLTYPE clientGetTypeInfoCount(InterfaceObject* self, UINT* count);

// The interface's type information for index 0 and a neutral or English
// locale, loaded from the type library on first use and cached in the
// interface object; one more reference for the caller.
template <ClientInterface kVersion>
HRESULT STDMETHODCALLTYPE clientGetTypeInfo(InterfaceObject* self, UINT index, LCID lcid,
                                            ITypeInfo** typeInfo);

// Member ids of names, through the type information (riid must be IID_NULL).
template <ClientInterface kVersion>
HRESULT STDMETHODCALLTYPE clientGetIDsOfNames(InterfaceObject* self, const Guid* iid,
                                              LPOLESTR* names, UINT count, LCID lcid,
                                              DISPID* ids);

// A late-bound call, run by the type information against this interface
// object after the thread's error information has been cleared.
template <ClientInterface kVersion>
HRESULT STDMETHODCALLTYPE clientInvoke(InterfaceObject* self, DISPID member, const Guid* iid,
                                       LCID lcid, WORD flags, DISPPARAMS* parameters,
                                       VARIANT* result, EXCEPINFO* exception,
                                       UINT* argumentError);

}  // namespace qor
