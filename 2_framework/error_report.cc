#include "2_framework/error_report.h"

#include <cstring>

namespace qor {

int32_t reportErrorText(CallContext* ctx, const char* message, int32_t length,
                        const ErrorKind* kind) {
  char* text = nullptr;
  int32_t rc = context::allocateText(ctx, length, &text);
  if (rc != 0) return rc;
  std::memcpy(text, message, static_cast<size_t>(length));
  ctx->errorKind = kind;
  ctx->errorText = text;
  return kResultErrorText;
}

}  // namespace qor
