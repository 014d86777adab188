#include "qords/app/commands.h"
#include "qords/client/command_error.h"

namespace qor::qords {

void addImportCommand(CLI::App& app, CommandContext& context) {
  CLI::App* command = app.add_subcommand("import", "(not built yet)");
  command->callback([&context] {
    (void)context;
    throw usageError("import is not built yet");
  });
}

}  // namespace qor::qords
