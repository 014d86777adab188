#pragma once
// Trace lines: one call of the kernel's trace slot per line, made only while
// the host's trace switch is on. The host formats the line printf-style.
#include <concepts>
#include <cstdint>

#include "1_host/host_vectors.h"
#include "1_host/method_result.h"

namespace qor::trace {

// The host's trace switch, read afresh at every trace point (a caller that
// has the host block at hand passes it).
inline bool enabled(const HostBlock* host = boundHostBlock()) {
  return host->traceSettings->traceSwitch != 0;
}

// What a %x shows for an address. On the 32-bit host that is the address
// itself; on 64-bit builds it is its low 32 bits, so that every %x the host
// formats receives a 32-bit unsigned value.
inline uint32_t address(const void* pointer) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

// What a %x shows for a result code, typed or as the host's word.
inline uint32_t code(MethodResult result) { return static_cast<uint32_t>(raw(result)); }
inline uint32_t code(int32_t result) { return static_cast<uint32_t>(result); }

// The only values a line may carry: 32-bit numbers for %d, %x and %u, and
// the characters of a %.*s (after its int32_t length).
template <typename T>
concept Value = std::same_as<T, int32_t> || std::same_as<T, uint32_t> ||
                std::same_as<T, const char*>;

// Writes one line without looking at the switch (the caller has).
template <Value... Values>
inline void write(const char* format, Values... values) {
  kernel::trace(format, values...);
}

// Writes one line when the switch is on.
template <Value... Values>
inline void line(const char* format, Values... values) {
  if (enabled()) write(format, values...);
}

}  // namespace qor::trace
