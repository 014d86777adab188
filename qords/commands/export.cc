#include "qords/app/commands.h"
#include "qords/client/command_error.h"

namespace qor::qords {

void addExportCommand(CLI::App& app, CommandContext& context) {
  CLI::App* command = app.add_subcommand("export", "(not built yet)");
  command->callback([&context] {
    (void)context;
    throw usageError("export is not built yet");
  });
}

}  // namespace qor::qords
