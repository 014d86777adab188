// qords shell: qords commands read line by line and run in one session (one
// host for the whole run), from a terminal with line editing, history and
// completion, or from a pipe or file.
#include "qords/app/commands.h"
#include "qords/client/command_error.h"
#include "qords/shell/line_reader.h"
#include "qords/shell/shell_loop.h"

namespace qor::qords {

void addShellCommand(CLI::App& app, CommandContext& context) {
  auto options = std::make_shared<ShellOptions>();
  CLI::App* command = app.add_subcommand(
      "shell", "run qords commands line by line in one session (from a terminal or a pipe)");
  command->add_flag("--bail", options->bail, "stop at the first command that fails");
  command->footer(
      "Each line is a qords command without \"qords\" and the global options, e.g.\n"
      "  describe DEMO.CLASS\n"
      "Blank lines and lines starting with # are skipped; help lists the commands;\n"
      "exit, .quit or the end of input ends the shell. Exit code: 0 when every command\n"
      "succeeded, else the last failing command's.\n"
      "On a terminal: line editing, Tab completion of commands, tables and columns,\n"
      "and a history kept in $QORDS_HISTORY, else ~/.qords_history.");
  command->callback([options, &context] {
    int code;
    {
      // The reader keeps the history until it ends.
      std::unique_ptr<LineReader> reader = shellLineReader(context);
      code = runShell(context, *reader, *options);
    }
    if (code != static_cast<int>(ExitCode::kDone)) {
      throw alreadyReported(static_cast<ExitCode>(code));
    }
  });
}

}  // namespace qor::qords
