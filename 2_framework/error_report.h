#pragma once
// How a method ends with an error: a code raised through the host, or a
// message with its error kind.
#include <cstdint>

#include "1_host/call_context.h"
#include "1_host/engine_code.h"
#include "2_framework/error_kind_table.h"

namespace qor {

// Stores code as the call's status; a non-zero code is raised and what the
// host gives back is returned.
inline MethodResult raiseCode(CallContext* ctx, MethodResult code) {
  ctx->status = raw(code);
  return succeeded(code) ? kResultOk : context::raiseStatus(ctx, code);
}

// An engine's answer raised as the call's status, unchanged (so a non-negative
// answer other than 0 is raised too).
inline MethodResult raiseCode(CallContext* ctx, EngineCode code) {
  return raiseCode(ctx, asMethodResult(code));
}

// Reports an error with text: a text of exactly `length` characters from the
// call's storage, then the error kind and the text. Returns -1, or the text
// service's result when it has no text to give (nothing else is changed then).
MethodResult reportErrorText(CallContext* ctx, const char* message, int32_t length,
                             const ErrorKind* kind);

template <int32_t N>
inline MethodResult reportErrorText(CallContext* ctx, const char (&message)[N], int record) {
  return reportErrorText(ctx, message, N - 1, errorKindRecord(record));
}

}  // namespace qor
