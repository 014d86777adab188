#pragma once
// The trace line formats of one component method, for its component-reference
// gate and for its call-block entry. Each is the line's first piece, the
// method's name, "()" and, for the CALL and WOIOK lines, the method's suffix.
// The macros below build them from the name and the suffixes, so every format
// stays a plain string literal that can be read against the trace transcript.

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

#define QOR_GATE_FAIL_TEXT(NAME) \
  "WOI COMPREF-RETURN %x={compRef:%x,comp:%x}->DataSet::" NAME "() : text=%.*s"
#define QOR_GATE_FAIL(NAME) "WOI COMPREF-RETURN %x={compRef:%x,comp:%x}->DataSet::" NAME "()"
#define QOR_BLOCK_FAIL_TEXT(NAME) "WOI COMP-RETURN %x={%x}->DataSet::" NAME "() : text=%.*s"
#define QOR_BLOCK_FAIL(NAME) "WOI COMP-RETURN %x={%x}->DataSet::" NAME "()"

// A method whose gate names only the reference before taking the lock (the
// getters). Its call-block CALL line has no suffix either.
#define QOR_SHORT_FORM_LINES(NAME, OK_SUFFIX, BLOCK_OK_SUFFIX)                                 \
  ::qor::MethodLines {                                                                       \
    .callLineBeforeLock = true,                                                              \
    .gateCall = "WOI COMPREF-CALL {compRef:%x}->DataSet::" NAME "()",                        \
    .gateEarly = "WOI COMPREF-RETURN (early) %x={compRef:%x}->DataSet::" NAME "()",          \
    .gateOk = "WOI COMPREF-RETURN WOIOK={compRef:%x,comp:%x}->DataSet::" NAME "()" OK_SUFFIX, \
    .gateFailText = QOR_GATE_FAIL_TEXT(NAME), .gateFail = QOR_GATE_FAIL(NAME),               \
    .blockCall = "WOI COMP-CALL {%x}->DataSet::" NAME "()",                                  \
    .blockOk = "WOI COMP-RETURN WOIOK={%x}->DataSet::" NAME "()" BLOCK_OK_SUFFIX,            \
    .blockFailText = QOR_BLOCK_FAIL_TEXT(NAME), .blockFail = QOR_BLOCK_FAIL(NAME),           \
  }

// A method whose gate writes the full CALL line, with its inputs, once the
// context is prepared.
#define QOR_FULL_FORM_LINES(NAME, CALL_SUFFIX, OK_SUFFIX)                                      \
  ::qor::MethodLines {                                                                       \
    .callLineBeforeLock = false,                                                             \
    .gateCall = "WOI COMPREF-CALL {compRef:%x,comp:%x}->DataSet::" NAME "()" CALL_SUFFIX,    \
    .gateEarly = "WOI COMPREF-RETN (Early) %x={compRef:%x}->DataSet::" NAME "()",            \
    .gateOk = "WOI COMPREF-RETURN WOIOK={compRef:%x,comp:%x}->DataSet::" NAME "()" OK_SUFFIX, \
    .gateFailText = QOR_GATE_FAIL_TEXT(NAME), .gateFail = QOR_GATE_FAIL(NAME),               \
    .blockCall = "WOI COMP-CALL {%x}->DataSet::" NAME "()" CALL_SUFFIX,                      \
    .blockOk = "WOI COMP-RETURN WOIOK={%x}->DataSet::" NAME "()" OK_SUFFIX,                  \
    .blockFailText = QOR_BLOCK_FAIL_TEXT(NAME), .blockFail = QOR_BLOCK_FAIL(NAME),           \
  }

// LabelSet and TypeSet: full form without a success line (result 0 writes the
// plain failure line), and a gate failure-with-text line with a blank after
// the comma.
#define QOR_SETTER_LINES(NAME, CALL_SUFFIX)                                                    \
  ::qor::MethodLines {                                                                       \
    .callLineBeforeLock = false,                                                             \
    .gateCall = "WOI COMPREF-CALL {compRef:%x,comp:%x}->DataSet::" NAME "()" CALL_SUFFIX,    \
    .gateEarly = "WOI COMPREF-RETN (Early) %x={compRef:%x}->DataSet::" NAME "()",            \
    .gateOk = nullptr,                                                                       \
    .gateFailText =                                                                          \
        "WOI COMPREF-RETURN %x={compRef:%x, comp:%x}->DataSet::" NAME "() : text=%.*s",      \
    .gateFail = QOR_GATE_FAIL(NAME), .blockCall = "WOI COMP-CALL {%x}->DataSet::" NAME "()" CALL_SUFFIX, \
    .blockOk = nullptr, .blockFailText = QOR_BLOCK_FAIL_TEXT(NAME),                          \
    .blockFail = QOR_BLOCK_FAIL(NAME),                                                       \
  }
