/*
 * Reduces call values to what a trace line can carry: bounded text copies and 32-bit numbers.
 */
#include "2_framework/trace_values.h"

#include <cmath>
#include <cstring>

namespace qor::trace {

static_assert(sizeof(kCannotTranscode) - 1 == 38);

Text::Text(const char* text) {
  // Null gets the limit as its length, so it shares the too-long branch.
  size_t length = text ? strnlen(text, kTextLimit) : kTextLimit;
  if (length < static_cast<size_t>(kTextLimit)) {
    std::memcpy(buffer_, text, length);
  } else {
    length = sizeof(kCannotTranscode) - 1;
    std::memcpy(buffer_, kCannotTranscode, length);
  }
  length_ = static_cast<int32_t>(length);
}

bool showsErrorText(const CallContext* ctx) {
  return ctx->errorText != nullptr &&
         strnlen(ctx->errorText, kTextLimit) < static_cast<size_t>(kTextLimit);
}

uint32_t dateLow32(const double* out) {
  if (out == nullptr) return 0;
  double whole = std::trunc(*out);
  // Beyond +-2^63 (or NaN) there is no 64-bit integer to take the bits of.
  if (!(std::fabs(whole) < 9.2e18)) return 0;
  // Through int64_t first, since converting a negative double directly to unsigned is undefined:
  // -1.5 gives 0xFFFFFFFF.
  return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(whole)));
}

}  // namespace qor::trace
