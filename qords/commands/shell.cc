#include "qords/app/commands.h"
#include "qords/client/command_error.h"

namespace qor::qords {

void addShellCommand(CLI::App& app, CommandContext& context) {
  CLI::App* command = app.add_subcommand("shell", "(not built yet)");
  command->callback([&context] {
    (void)context;
    throw usageError("shell is not built yet");
  });
}

}  // namespace qor::qords
