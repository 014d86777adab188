/*
 * Reads a stream with fgets and joins the pieces until a newline or the end of input.
 */
#include "qords/shell/stream_line_reader.h"

#include <cstring>

namespace qor::qords {

StreamLineReader::StreamLineReader(std::FILE* in, std::FILE* out, std::string prompt)
    : in_(in), out_(out), prompt_(std::move(prompt)) {}

std::optional<std::string> StreamLineReader::readLine() {
  if (!prompt_.empty()) {
    std::fputs(prompt_.c_str(), out_);
    std::fflush(out_);
  }
  std::string line;
  char buffer[4096];
  bool readAny = false;
  // fgets delivers at most 4095 characters here, so a line of 5000 takes two rounds.
  while (std::fgets(buffer, sizeof buffer, in_) != nullptr) {
    readAny = true;
    size_t length = std::strlen(buffer);
    line.append(buffer, length);
    if (length > 0 && buffer[length - 1] == '\n') break;
  }
  // A blank line sets readAny and returns an empty string; nullopt means that nothing at all was
  // read.
  if (!readAny) return std::nullopt;
  if (line.ends_with("\n")) line.pop_back();
  if (line.ends_with("\r")) line.pop_back();
  return line;
}

}  // namespace qor::qords
