#include "qords/app/commands.h"
#include "qords/client/command_error.h"

namespace qor::qords {

void addLabelCommand(CLI::App& app, CommandContext& context) {
  CLI::App* command = app.add_subcommand("label", "(not built yet)");
  command->callback([&context] {
    (void)context;
    throw usageError("label is not built yet");
  });
}

}  // namespace qor::qords
