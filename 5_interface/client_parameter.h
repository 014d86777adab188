#pragma once
// The client's side of each parameter type of the method catalog: the type a
// client passes in the parameter's slot of a method function.
#include <cstdint>

#include "4_binding/method_description.h"
#include "platform/automation.h"

namespace qor {

// The type a client passes for a parameter of each client type.
template <ClientType kType> struct ClientParameterOf;
template <> struct ClientParameterOf<ClientType::kInt32> { using type = int32_t; };
// Only the low 16 bits of the slot count.
template <> struct ClientParameterOf<ClientType::kInt16> { using type = int32_t; };
template <> struct ClientParameterOf<ClientType::kString> { using type = BSTR; };
template <> struct ClientParameterOf<ClientType::kInArray> { using type = SAFEARRAY**; };
template <> struct ClientParameterOf<ClientType::kOutInt32> { using type = int32_t*; };
template <> struct ClientParameterOf<ClientType::kOutString> { using type = BSTR*; };
template <> struct ClientParameterOf<ClientType::kOutBoolean> { using type = VARIANT_BOOL*; };
template <> struct ClientParameterOf<ClientType::kOutDate> { using type = DATE*; };
template <> struct ClientParameterOf<ClientType::kOutObject> { using type = IUnknown**; };
template <> struct ClientParameterOf<ClientType::kOutArray> { using type = SAFEARRAY**; };

}  // namespace qor
