/*
 * Chooses the reader by testing both streams, and by platform when both are terminals.
 */
#include "qords/shell/line_reader.h"

#include "qords/app/terminal.h"
#include "qords/shell/stream_line_reader.h"
#ifndef _WIN32
#include "qords/shell/edit_line_reader.h"
#include "qords/shell/history_file.h"
#endif

namespace qor::qords {

std::unique_ptr<LineReader> shellLineReader(CommandContext& context) {
  // One redirected stream is enough for the plain reader, which gets no prompt, so a script's
  // output holds no prompt text.
  if (!isTerminal(context.in()) || !isTerminal(context.out())) {
    return std::make_unique<StreamLineReader>(context.in(), context.out());
  }
#ifdef _WIN32
  // No line editing library on Windows: the console's own line input.
  return std::make_unique<StreamLineReader>(context.in(), context.out(), kShellPrompt);
#else
  return std::make_unique<EditLineReader>(context, shellHistoryPath());
#endif
}

}  // namespace qor::qords
