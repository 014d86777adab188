#pragma once
// Tests compare results with the host's plain words as well as with their
// named values: each result type meets an int32_t in ==, != and <=>, and
// prints as its word. Module code has no such comparisons.
#include <compare>
#include <concepts>
#include <cstdint>
#include <ostream>

#include "1_host/engine_code.h"
#include "1_host/method_result.h"
#include "1_host/service_result.h"
#include "3_dataset/record_status.h"

namespace qor {

template <typename T>
concept ResultWord = std::same_as<T, MethodResult> || std::same_as<T, ServiceResult> ||
                     std::same_as<T, EngineCode> || std::same_as<T, RecordStatus>;

template <ResultWord T>
constexpr bool operator==(T result, int32_t word) {
  return static_cast<int32_t>(result) == word;
}

template <ResultWord T>
constexpr std::strong_ordering operator<=>(T result, int32_t word) {
  return static_cast<int32_t>(result) <=> word;
}

inline void PrintTo(MethodResult result, std::ostream* os) { *os << raw(result); }
inline void PrintTo(ServiceResult result, std::ostream* os) { *os << raw(result); }
inline void PrintTo(EngineCode code, std::ostream* os) { *os << raw(code); }
inline void PrintTo(RecordStatus status, std::ostream* os) { *os << raw(status); }

}  // namespace qor
