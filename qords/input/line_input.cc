/*
 * Reads a stream line by line into one buffer that every call overwrites, with getline where it
 * exists and character by character on Windows.
 */
#include "qords/input/line_input.h"

#ifndef _WIN32
#include <sys/types.h>
#endif

namespace qor::qords {

#ifndef _WIN32

// getline allocates and grows this buffer with malloc, so free is its counterpart; free accepts
// null when nothing was read.
LineInput::~LineInput() { std::free(buffer_); }

std::optional<std::string_view> LineInput::next() {
  ssize_t length = ::getline(&buffer_, &capacity_, in_);
  if (length < 0) return std::nullopt;
  return std::string_view(buffer_, static_cast<size_t>(length));
}

#else

LineInput::~LineInput() = default;

std::optional<std::string_view> LineInput::next() {
  line_.clear();
  int c;
  while ((c = _getc_nolock(in_)) != EOF) {
    line_ += static_cast<char>(c);
    if (c == '\n') break;
  }
  if (line_.empty()) return std::nullopt;
  return std::string_view(line_);
}

#endif

}  // namespace qor::qords
