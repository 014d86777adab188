#pragma once
// The client method functions of V1M0 and V1M1: each converts the client's
// arguments into the call's internal forms, has the host's dispatcher run
// the method's call-block entry, converts the results back and releases what
// it made. One procedure serves every method; the function in each slot only
// gathers its client arguments, whose types come from the method catalog.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "1_host/interface_object.h"
#include "4_binding/method_description.h"
#include "5_interface/client_interface.h"
#include "5_interface/client_parameter.h"
#include "platform/automation.h"

namespace qor {

// One client argument as its slot carries it.
union ClientArgument {
  int32_t number;  // int32, and int16 in a 32-bit slot
  void* pointer;   // strings, references
};

// The most parameters a client method takes.
constexpr int kMaxClientParameters = 16;

// Runs `method` for a client of `version` with its arguments in parameter
// order; the HRESULT of the host's finishCall, or E_POINTER for a none output
// reference (nothing done), or E_UNEXPECTED after a fatal report a debugger
// resumed from.
HRESULT callClientMethod(InterfaceObject* self, ClientInterface version,
                         const MethodDescription& method, const ClientArgument* arguments);

inline ClientArgument clientArgument(int32_t value) {
  ClientArgument argument{};
  argument.number = value;
  return argument;
}
template <typename T>
inline ClientArgument clientArgument(T* value) {
  ClientArgument argument{};
  argument.pointer = const_cast<void*>(static_cast<const void*>(value));
  return argument;
}

// The function of a method's slot in the table of `version`.
template <ClientInterface kVersion, const MethodDescription& kMethod,
          typename = std::make_index_sequence<static_cast<size_t>(kMethod.parameterCount)>>
struct ClientMethodFunction;

template <ClientInterface kVersion, const MethodDescription& kMethod, size_t... I>
struct ClientMethodFunction<kVersion, kMethod, std::index_sequence<I...>> {
  static_assert(kMethod.parameterCount <= kMaxClientParameters);
  static HRESULT STDMETHODCALLTYPE call(
      InterfaceObject* self, typename ClientParameterOf<kMethod.parameters[I].type>::type... args) {
    const ClientArgument arguments[sizeof...(I) + 1] = {clientArgument(args)..., ClientArgument{}};
    return callClientMethod(self, kVersion, kMethod, arguments);
  }
};

}  // namespace qor
