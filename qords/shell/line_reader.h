#pragma once
// Where the shell's lines come from: a terminal with line editing, history
// and completion, or any other stream read line by line without a prompt.
#include <memory>
#include <optional>
#include <string>

#include "qords/app/command_context.h"

namespace qor::qords {

// What a terminal shows before each line it reads.
inline constexpr const char* kShellPrompt = "qords> ";

class LineReader {
 public:
  virtual ~LineReader() = default;
  // The next line without its line end; nothing at the end of the input.
  virtual std::optional<std::string> readLine() = 0;
  // Told after each command has run (it may have made or dropped tables).
  virtual void afterCommand() {}
};

// The reader for the context's streams: line editing when both standard
// input and standard output are terminals (on Windows, a prompt without
// editing), plain lines otherwise.
std::unique_ptr<LineReader> shellLineReader(CommandContext& context);

}  // namespace qor::qords
