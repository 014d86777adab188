#pragma once
// The trace line formats of one component method, for its component-reference
// gate and for its call-block entry. Each is the line's first piece, the
// method's name, "()" and, for the CALL and WOIOK lines, the method's suffix;
// method_trace.h composes them from the method's catalog description.

namespace qor {

// The nine formats of one method and where its gate's CALL line goes.
struct MethodLines {
  bool callLineBeforeLock;  // short CALL line before the lock; otherwise the full one after
  const char* gateCall;
  const char* gateEarly;
  const char* gateOk;  // null: result 0 writes gateFail with 0
  const char* gateFailText;
  const char* gateFail;
  const char* blockCall;
  const char* blockOk;  // null: result 0 writes blockFail with 0
  const char* blockFailText;
  const char* blockFail;
};

}  // namespace qor
