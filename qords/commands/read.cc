#include "qords/app/commands.h"
#include "qords/client/command_error.h"

namespace qor::qords {

void addReadCommand(CLI::App& app, CommandContext& context) {
  CLI::App* command = app.add_subcommand("read", "(not built yet)");
  command->callback([&context] {
    (void)context;
    throw usageError("read is not built yet");
  });
}

}  // namespace qor::qords
