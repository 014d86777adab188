#pragma once
// Lines from a stream that is not edited: a pipe, a file, or on Windows the
// console (with a prompt there, since a person is typing).
#include <cstdio>
#include <string>

#include "qords/shell/line_reader.h"

namespace qor::qords {

class StreamLineReader : public LineReader {
 public:
  // `prompt`, when not empty, is written to `out` before each line.
  StreamLineReader(std::FILE* in, std::FILE* out, std::string prompt = "");
  // A line of any length; its "\n" or "\r\n" is dropped. A last line
  // without a line end is still a line.
  std::optional<std::string> readLine() override;

 private:
  std::FILE* in_;
  std::FILE* out_;
  std::string prompt_;
};

}  // namespace qor::qords
