#pragma once
// The types of a method's entries, derived from the method itself: its
// component-reference gate and its interface gate take the method's own
// arguments after the reference (or handle) and the context.
#include <type_traits>

#include "1_host/call_context.h"
#include "1_host/component.h"
#include "1_host/custom_handle.h"

namespace qor::harness {

template <typename Function>
struct EntryTypes;

template <typename... Args>
struct EntryTypes<MethodResult (*)(Component*, CallContext*, Args...)> {
  using Gate = int32_t (*)(ComponentReference*, CallContext*, Args...);
  using InterfaceGate = int32_t (*)(CustomHandle*, CallContext*, Args...);
};

template <typename M>
using MethodFunction = std::remove_const_t<decltype(M::kFunction)>;
template <typename M>
using GateOf = typename EntryTypes<MethodFunction<M>>::Gate;
template <typename M>
using InterfaceGateOf = typename EntryTypes<MethodFunction<M>>::InterfaceGate;

}  // namespace qor::harness
