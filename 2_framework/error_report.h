#pragma once
// How a method ends with an error: a code raised through the host, or a
// message with its error kind.
#include <cstdint>

#include "1_host/call_context.h"
#include "2_framework/error_kind_table.h"

namespace qor {

// Stores code as the call's status; a non-zero code is raised and what the
// host gives back is returned.
inline int32_t raiseCode(CallContext* ctx, int32_t code) {
  ctx->status = code;
  return code == 0 ? 0 : context::raiseStatus(ctx, code);
}

// Reports an error with text: a text of exactly `length` characters from the
// call's storage, then the error kind and the text. Returns -1, or the text
// service's result when it has no text to give (nothing else is changed then).
int32_t reportErrorText(CallContext* ctx, const char* message, int32_t length,
                        const ErrorKind* kind);

template <int32_t N>
inline int32_t reportErrorText(CallContext* ctx, const char (&message)[N], int record) {
  return reportErrorText(ctx, message, N - 1, errorKindRecord(record));
}

}  // namespace qor
