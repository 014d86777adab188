#pragma once
// Every qords command, each registered on the application by its own file
// (qords/commands/NAME.cc). A command's callback throws CommandError when it
// cannot do what it was asked.
#include <CLI/CLI.hpp>

#include "qords/app/command_context.h"

namespace qor::qords {

void addTablesCommand(CLI::App& app, CommandContext& context);
void addDescribeCommand(CLI::App& app, CommandContext& context);
void addReadCommand(CLI::App& app, CommandContext& context);
void addAddCommand(CLI::App& app, CommandContext& context);
void addUpdateCommand(CLI::App& app, CommandContext& context);
void addDeleteCommand(CLI::App& app, CommandContext& context);
void addCreateCommand(CLI::App& app, CommandContext& context);
void addAlterCommand(CLI::App& app, CommandContext& context);
void addLabelCommand(CLI::App& app, CommandContext& context);
void addTypeCommand(CLI::App& app, CommandContext& context);
void addImportCommand(CLI::App& app, CommandContext& context);
void addExportCommand(CLI::App& app, CommandContext& context);
// The shell runs the other commands line by line in one session.
void addShellCommand(CLI::App& app, CommandContext& context);

// Registers every command.
void addCommands(CLI::App& app, CommandContext& context);

}  // namespace qor::qords
