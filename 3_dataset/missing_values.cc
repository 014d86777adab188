/*
 * Translates between missing values stored as doubles and the one-byte codes clients see, and
 * measures text without its trailing blanks. On the way out, missingCode tests the exponent,
 * extracts the character and maps it to a code; missingValueForCode builds the double on the way
 * in. Both directions share the byte layout of specialMissing and decodeMissing, so these two must
 * change together.
 */
#include "2_framework/error_report.h"
#include "3_dataset/missing_values.h"

#include <cstring>

namespace qor {

namespace {

uint32_t upperWord(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return static_cast<uint32_t>(bits >> 32);
}

// The special missing values carry the complement of their code in byte 5
// and ones in bytes 6 and 7; '-' is stored for '_'.
double specialMissing(char code) {
  // For 'A' (0x41) the complement is 0xBE, which gives 0xFFFFBE0000000000.
  uint64_t bits = 0xFFFF000000000000ull |
                  (static_cast<uint64_t>(static_cast<uint8_t>(~code)) << 40);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace

// Infinities and ordinary NaNs pass this test too.
bool isMissingValue(double value) { return (upperWord(value) & 0x7FF00000u) == 0x7FF00000u; }

char decodeMissing(double value) {
  uint32_t hi = upperWord(value);
  // Without ones in the top 16 bits there is no code to read; positive infinity, with 0x7FF0
  // there, gives 0.
  if ((hi >> 16) != 0xFFFFu) return 0;
  char code = static_cast<char>(~(hi >> 8) & 0xFFu);
  return code == '-' ? '_' : code;
}

MethodResult missingCode(CallContext* ctx, double value, uint8_t* code) {
  if (!isMissingValue(value)) {
    *code = kNotMissing;
    return kResultOk;
  }
  char decoded = decodeMissing(value);
  if (decoded == '.') {
    *code = kMissingDot;
    return kResultOk;
  }
  if (decoded == '_') {
    *code = kMissingUnderscore;
    return kResultOk;
  }
  char converted = 0, first = 0, last = 0;
  const char a = 'A', z = 'Z';
  kernel::convertCharacters(&decoded, 1, &converted);
  kernel::convertCharacters(&a, 1, &first);
  kernel::convertCharacters(&z, 1, &last);
  auto c = static_cast<uint8_t>(converted);
  auto lo = static_cast<uint8_t>(first);
  auto hi = static_cast<uint8_t>(last);
  // The bounds were converted like the character, so all three compare in the same character set.
  // 'C' lies 2 above 'A' and gives 35. A decoded 0 is refused.
  if (decoded != 0 && c >= lo && c <= hi) {
    *code = static_cast<uint8_t>(c - lo + kMissingA);
    return kResultOk;
  }
  return raiseCode(ctx, kResultRequestRefused);
}

int32_t trimmedLength(const char* text, int32_t length) {
  if (text == nullptr) return 0;
  if (length < 0) length = static_cast<int32_t>(std::strlen(text));
  while (length > 0 && text[length - 1] == ' ') --length;
  return length;
}

bool missingValueForCode(uint8_t code, double* value) {
  if (code == kMissingDot) {
    *value = boundHostBlock()->standardValues->standardMissingValue;
    return true;
  }
  if (code == kMissingUnderscore) {
    *value = specialMissing('-');
    return true;
  }
  // Code 35 gives 'A' + 2, which is 'C'; 58 is the last letter, 'Z'.
  if (code >= kMissingA && code <= kMissingA + 25) {
    *value = specialMissing(static_cast<char>('A' + (code - kMissingA)));
    return true;
  }
  return false;
}

}  // namespace qor
