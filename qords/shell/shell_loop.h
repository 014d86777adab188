#pragma once
// The shell's loop: each line one qords command (without the program's name
// and global options) run in the one session of the whole run.
#include "qords/app/command_context.h"
#include "qords/shell/line_reader.h"

namespace qor::qords {

// The words the shell answers itself: help lists the commands (help COMMAND
// shows its options), exit and .quit end the run.
inline constexpr const char* kShellOwnWords[] = {"help", "exit", ".quit"};

struct ShellOptions {
  bool bail = false;  // stop at the first command that fails
};

// Runs the lines `reader` gives until the end of its input, exit or .quit
// (or, with bail, the first failing command). Blank lines and lines starting
// with # are skipped. Each command's errors are printed as a single run
// prints them and the shell goes on. Returns 0 when every command succeeded,
// else the exit code of the last one that failed.
int runShell(CommandContext& context, LineReader& reader, const ShellOptions& options);

}  // namespace qor::qords
