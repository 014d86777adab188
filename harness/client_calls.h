#pragma once
// Calls a DataSet's client interface the way a client program does: through
// the function table its interface pointer leads to, slot by slot, with the
// client types of the method's catalog description and the standard COM
// calling convention.
#include <cstddef>
#include <utility>

#include "4_binding/method_descriptions.h"
#include "5_interface/method_call.h"
#include "platform/automation.h"

namespace qor::harness {

// The type of method kMethod's slot function.
template <const MethodDescription& kMethod,
          typename = std::make_index_sequence<static_cast<size_t>(kMethod.parameterCount)>>
struct ClientSlot;
template <const MethodDescription& kMethod, size_t... I>
struct ClientSlot<kMethod, std::index_sequence<I...>> {
  using type = HRESULT(STDMETHODCALLTYPE*)(
      void* self, typename ClientParameterOf<kMethod.parameters[I].type>::type...);
};

// The function in slot `slot` of the table of the interface `self`.
template <typename Function>
Function slotFunction(void* self, int slot) {
  auto table = *static_cast<void* const* const*>(self);
  return reinterpret_cast<Function>(table[slot]);
}

// Calls method kMethod through its slot of the interface `self`.
template <const MethodDescription& kMethod, typename... Args>
HRESULT callClient(void* self, Args... args) {
  using Slot = typename ClientSlot<kMethod>::type;
  return slotFunction<Slot>(self, clientSlot(kMethod))(self, args...);
}

// The IUnknown slots.
inline HRESULT clientQueryInterface(void* self, const GUID& iid, void** out) {
  using Slot = HRESULT(STDMETHODCALLTYPE*)(void*, const GUID*, void**);
  return slotFunction<Slot>(self, 0)(self, &iid, out);
}
inline ULONG clientAddRef(void* self) {
  using Slot = ULONG(STDMETHODCALLTYPE*)(void*);
  return slotFunction<Slot>(self, 1)(self);
}
inline ULONG clientRelease(void* self) {
  using Slot = ULONG(STDMETHODCALLTYPE*)(void*);
  return slotFunction<Slot>(self, 2)(self);
}

// The automation slots: the member id of one name, and a call of a member
// with the given parameters (IID_NULL as the interface id).
inline HRESULT clientGetIDOfName(void* self, const OLECHAR* name, LCID lcid, DISPID* member) {
  using Slot = HRESULT(STDMETHODCALLTYPE*)(void*, const GUID*, LPOLESTR*, UINT, LCID, DISPID*);
  static const GUID kNullIid{};
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  return slotFunction<Slot>(self, 5)(self, &kNullIid, names, 1, lcid, member);
}
inline HRESULT clientInvoke(void* self, DISPID member, LCID lcid, WORD flags,
                            DISPPARAMS* parameters, VARIANT* result) {
  using Slot = HRESULT(STDMETHODCALLTYPE*)(void*, DISPID, const GUID*, LCID, WORD, DISPPARAMS*,
                                           VARIANT*, EXCEPINFO*, UINT*);
  static const GUID kNullIid{};
  return slotFunction<Slot>(self, 6)(self, member, &kNullIid, lcid, flags, parameters, result,
                                     nullptr, nullptr);
}

}  // namespace qor::harness
