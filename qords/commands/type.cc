#include "qords/app/commands.h"
#include "qords/client/command_error.h"

namespace qor::qords {

void addTypeCommand(CLI::App& app, CommandContext& context) {
  CLI::App* command = app.add_subcommand("type", "(not built yet)");
  command->callback([&context] {
    (void)context;
    throw usageError("type is not built yet");
  });
}

}  // namespace qor::qords
