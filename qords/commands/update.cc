#include "qords/app/commands.h"
#include "qords/client/command_error.h"

namespace qor::qords {

void addUpdateCommand(CLI::App& app, CommandContext& context) {
  CLI::App* command = app.add_subcommand("update", "(not built yet)");
  command->callback([&context] {
    (void)context;
    throw usageError("update is not built yet");
  });
}

}  // namespace qor::qords
