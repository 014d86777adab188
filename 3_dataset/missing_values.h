#pragma once
// Missing values as clients see them: one code byte per numeric value, and
// the trimmed length of character values.
#include <cstdint>

#include "1_host/call_context.h"

namespace qor {

constexpr uint8_t kNotMissing = 127;
constexpr uint8_t kMissingDot = 32;
constexpr uint8_t kMissingUnderscore = 16;
constexpr uint8_t kMissingA = 33;  // 'A' to 'Z': 33 to 58

// True when every exponent bit of the double is set.
bool isMissingValue(double value);

// The code character a missing value carries: '.', '_', a letter, any other
// character, or 0 when the value carries no code.
char decodeMissing(double value);

// The code byte of a value, or kResultRequestRefused (raised through ctx) for
// a missing value without a known code. Letters go through the host's
// character conversion.
MethodResult missingCode(CallContext* ctx, double value, uint8_t* code);

// Characters up to and including the last non-blank. A negative length
// stands for the length up to the terminator; an absent text has length 0.
int32_t trimmedLength(const char* text, int32_t length);

// The 8-byte value stored for a missing-value code, or false when the code
// means "not missing".
bool missingValueForCode(uint8_t code, double* value);

}  // namespace qor
