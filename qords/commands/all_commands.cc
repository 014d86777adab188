/*
 * Builds the command line by passing the same CLI app and context to one registration function per
 * command, so a new command needs its own call here.
 */
#include "qords/app/commands.h"

namespace qor::qords {

void addCommands(CLI::App& app, CommandContext& context) {
  addTablesCommand(app, context);
  addDescribeCommand(app, context);
  addReadCommand(app, context);
  addAddCommand(app, context);
  addUpdateCommand(app, context);
  addDeleteCommand(app, context);
  addCreateCommand(app, context);
  addAlterCommand(app, context);
  addLabelCommand(app, context);
  addTypeCommand(app, context);
  addImportCommand(app, context);
  addExportCommand(app, context);
  addShellCommand(app, context);
}

}  // namespace qor::qords
