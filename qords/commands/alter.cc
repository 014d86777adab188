#include "qords/app/commands.h"
#include "qords/client/command_error.h"

namespace qor::qords {

void addAlterCommand(CLI::App& app, CommandContext& context) {
  CLI::App* command = app.add_subcommand("alter", "(not built yet)");
  command->callback([&context] {
    (void)context;
    throw usageError("alter is not built yet");
  });
}

}  // namespace qor::qords
