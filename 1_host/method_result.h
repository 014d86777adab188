#pragma once
// What every method, gate and class function answers: 0 success, -1 an error
// with text, any other value a code the host turns into the client's error.
#include <cstdint>

namespace qor {

// A method's result. The host reads it as a 32-bit word: raw() at the boundary.
enum class MethodResult : int32_t {};

// Success.
constexpr MethodResult kResultOk{0};
// An error reported with text: errorKind and errorText are set.
constexpr MethodResult kResultErrorText{-1};
// A pool gave no storage; raised through the host.
constexpr MethodResult kResultNoStorage{static_cast<int32_t>(0x80000803)};
// A gate did not obtain the lock, or the reference has lost its component;
// also a method that needs an open table and has none.
constexpr MethodResult kResultNotEntered{8};
// Arguments out of range; returned without a status.
constexpr MethodResult kResultOutOfRange{5};
// A bind key the operation cannot serve; returned without a status.
constexpr MethodResult kResultBadBindKey{3};
// A request the DataSet refuses as given, raised through the host. One code
// serves two situations: an update that needs the record lock without holding
// it, and a missing value that carries no code a client can be given.
constexpr MethodResult kResultRequestRefused{static_cast<int32_t>(0x80000809)};

// The word the host reads.
constexpr int32_t raw(MethodResult result) { return static_cast<int32_t>(result); }

// A word the host (or a host service standing in for a method) answered.
constexpr MethodResult methodResult(int32_t word) { return MethodResult{word}; }

// The one test of a method result: anything but 0 is a failure.
constexpr bool failed(MethodResult result) { return result != kResultOk; }
constexpr bool succeeded(MethodResult result) { return result == kResultOk; }

}  // namespace qor
