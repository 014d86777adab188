/*
 * Copies the message into call storage before setting the context's error fields.
 */
#include "2_framework/error_report.h"

#include <cstring>

namespace qor {

MethodResult reportErrorText(CallContext* ctx, const char* message, int32_t length,
                             const ErrorKind* kind) {
  char* text = nullptr;
  ServiceResult allocated = context::allocateText(ctx, length, &text);
  if (failed(allocated)) return asMethodResult(allocated);
  // The template overload passes N - 1, so a literal's terminator is not copied.
  std::memcpy(text, message, static_cast<size_t>(length));
  ctx->errorKind = kind;
  ctx->errorText = text;
  return kResultErrorText;
}

}  // namespace qor
