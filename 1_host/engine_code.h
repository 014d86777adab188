#pragma once
// What the table engine's slots answer: negative on failure, and told apart
// after masking with kEngineCodeMask.
#include <cstdint>

#include "1_host/method_result.h"

namespace qor {

// An engine slot's answer. The host gives it as a 32-bit word.
enum class EngineCode : int32_t {};

// What a step that has not called the engine yet holds.
constexpr EngineCode kEngineOk{0};

// The word the engine gave.
constexpr int32_t raw(EngineCode code) { return static_cast<int32_t>(code); }

// The one test of an engine answer: negative is a failure.
constexpr bool failed(EngineCode code) { return static_cast<int32_t>(code) < 0; }
constexpr bool succeeded(EngineCode code) { return !failed(code); }

constexpr uint32_t kEngineCodeMask = 0x803FFFFF;
// The code with the bits that vary between the engine's callers cleared.
constexpr uint32_t maskedCode(EngineCode code) {
  return static_cast<uint32_t>(code) & kEngineCodeMask;
}

// Codes the DataSet tells apart (after masking).
constexpr uint32_t kEndOfTable = 0x801;
constexpr uint32_t kBeginningOfTable = 0x1C801;
constexpr uint32_t kNoRecord = 0x8001F80B;            // no record there / invalid bookmark
constexpr uint32_t kNotOffsetAddressable = 0x8001F80F;
constexpr uint32_t kLogicalCountUnknown = 0x8000080B;
constexpr uint32_t kCannotChangeInPlace = 0x8001F820;
constexpr uint32_t kRecordLockedByOther = 0x8001F835;  // as positioning answer
constexpr uint32_t kRecordNotRewritable = 0x8001F836;
constexpr uint32_t kRecordNotAvailable = 0x8001F831;

// The answer that stands for a masked code, where the module reports a
// condition the engine would report in its place.
constexpr EngineCode engineCodeFor(uint32_t masked) {
  return EngineCode{static_cast<int32_t>(masked)};
}

// A method raises an engine code as its status unchanged.
constexpr MethodResult asMethodResult(EngineCode code) {
  return MethodResult{static_cast<int32_t>(code)};
}

}  // namespace qor
