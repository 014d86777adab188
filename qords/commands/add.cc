#include "qords/app/commands.h"
#include "qords/client/command_error.h"

namespace qor::qords {

void addAddCommand(CLI::App& app, CommandContext& context) {
  CLI::App* command = app.add_subcommand("add", "(not built yet)");
  command->callback([&context] {
    (void)context;
    throw usageError("add is not built yet");
  });
}

}  // namespace qor::qords
