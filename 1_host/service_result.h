#pragma once
// What a service of the call context answers (the text, array, block and
// object services): 0 done, anything else not done.
#include <cstdint>

#include "1_host/method_result.h"

namespace qor {

// A context service's answer. The host gives it as a 32-bit word.
enum class ServiceResult : int32_t {};

// The service did what was asked.
constexpr ServiceResult kServiceOk{0};

// The word the host gave.
constexpr int32_t raw(ServiceResult result) { return static_cast<int32_t>(result); }

// The one test of a service answer: anything but 0 is a failure.
constexpr bool failed(ServiceResult result) { return result != kServiceOk; }
constexpr bool succeeded(ServiceResult result) { return result == kServiceOk; }

// A method that ends because a service failed returns the service's answer unchanged.
constexpr MethodResult asMethodResult(ServiceResult result) {
  return MethodResult{static_cast<int32_t>(result)};
}

}  // namespace qor
