#include "qords/app/commands.h"
#include "qords/client/command_error.h"

namespace qor::qords {

void addDeleteCommand(CLI::App& app, CommandContext& context) {
  CLI::App* command = app.add_subcommand("delete", "(not built yet)");
  command->callback([&context] {
    (void)context;
    throw usageError("delete is not built yet");
  });
}

}  // namespace qor::qords
