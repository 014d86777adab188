#pragma once
// Lines typed on a terminal, through libedit's readline interface: the
// prompt, line editing, the history of earlier runs (read at the start,
// written at the end) and completion by Tab (completion.h). libedit keeps
// one editing state per process: one reader at a time.
#ifndef _WIN32

#include <string>

#include "qords/shell/completion.h"
#include "qords/shell/line_reader.h"

namespace qor::qords {

class EditLineReader : public LineReader {
 public:
  // Reads the history file `historyPath` (none when empty or absent); each
  // line typed is written to it at once (a note says so when it cannot be).
  EditLineReader(CommandContext& context, std::string historyPath);
  ~EditLineReader() override;
  EditLineReader(const EditLineReader&) = delete;
  EditLineReader& operator=(const EditLineReader&) = delete;

  std::optional<std::string> readLine() override;
  void afterCommand() override { completer_.forgetTables(); }

 private:
  void saveHistory();

  CommandContext& context_;
  ShellCompleter completer_;
  std::string historyPath_;
  std::string lastAdded_;
  bool historyFailed_ = false;
};

}  // namespace qor::qords

#endif
