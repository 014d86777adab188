#pragma once
// The lines of a text stream one at a time, in a buffer reused from line to
// line, NUL bytes and all: POSIX getline where there is one; mingw-w64 has
// none, so on Windows the characters are taken one by one.
#include <cstdio>
#include <optional>
#include <string_view>

#ifndef _WIN32
#include <cstdlib>
#else
#include <string>
#endif

namespace qor::qords {

class LineInput {
 public:
  explicit LineInput(std::FILE* in) : in_(in) {}
  ~LineInput();
  LineInput(const LineInput&) = delete;
  LineInput& operator=(const LineInput&) = delete;

  // The next line with its "\n" (the last line may have none); nothing at
  // the end of the input. The view holds until the next call.
  std::optional<std::string_view> next();

 private:
  std::FILE* in_;
#ifndef _WIN32
  char* buffer_ = nullptr;
  size_t capacity_ = 0;
#else
  std::string line_;
#endif
};

}  // namespace qor::qords
