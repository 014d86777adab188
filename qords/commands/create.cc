#include "qords/app/commands.h"
#include "qords/client/command_error.h"

namespace qor::qords {

void addCreateCommand(CLI::App& app, CommandContext& context) {
  CLI::App* command = app.add_subcommand("create", "(not built yet)");
  command->callback([&context] {
    (void)context;
    throw usageError("create is not built yet");
  });
}

}  // namespace qor::qords
