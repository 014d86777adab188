#pragma once
// How the values of a call appear in its trace lines: texts by the long-text
// rule, arrays by their counts, outputs as the method left them.
#include <cstdint>

#include "1_host/call_context.h"
#include "1_host/context_array.h"

namespace qor::trace {

// A text that is shown whole: present and shorter than this.
constexpr int32_t kTextLimit = 255;
// What stands for a text that is absent or too long (38 characters).
inline constexpr char kCannotTranscode[] = "<<WOI Trace: Cannot transcode string>>";

// A text value as a line shows it, copied into the gate's own buffer (at
// most 254 characters): the text itself when present and shorter than 255
// characters, otherwise kCannotTranscode.
class Text {
 public:
  explicit Text(const char* text);
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  int32_t length() const { return length_; }
  const char* chars() const { return buffer_; }

 private:
  char buffer_[kTextLimit - 1];
  int32_t length_;
};

// A RETURN line of a failed call shows the context's error text when it is
// present and shorter than 255 characters.
bool showsErrorText(const CallContext* ctx);

// The element count of an array (0 when absent); the counts of a matrix.
inline int32_t count(const ContextArray* array) { return array ? array->firstExtent : 0; }
inline int32_t secondCount(const ContextArray* array) { return array ? array->secondExtent : 0; }
// The same for an output the method may have set.
inline const ContextArray* output(ContextArray* const* out) { return out ? *out : nullptr; }

// An output number or flag byte as the method left it (0 without a place).
inline int32_t number(const int32_t* out) { return out ? *out : 0; }
inline int32_t flag(const uint8_t* out) { return out ? static_cast<int32_t>(*out) : 0; }
// A date-time output truncated toward zero, its low 32 bits (0 for a value
// that has no whole-number part in range).
uint32_t dateLow32(const double* out);

}  // namespace qor::trace
