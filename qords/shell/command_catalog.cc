/*
 * Builds the full command tree on a throwaway CLI11 application and copies out each command's
 * name, description and long option names.
 */
#include "qords/shell/command_catalog.h"

#include "qords/app/commands.h"

namespace qor::qords {

std::vector<CatalogEntry> shellCommandCatalog(CommandContext& context) {
  // Only registered, never parsed: no callback runs and no session starts.
  CLI::App app;
  addCommands(app, context);
  std::vector<CatalogEntry> catalog;
  // With a filter CLI11 returns the registered subcommands; without one it would return only
  // parsed ones, and nothing is parsed here.
  for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
    if (command->get_name() == "shell") continue;
    CatalogEntry entry{command->get_name(), command->get_description(), {}};
    for (const CLI::Option* option : command->get_options()) {
      for (const std::string& name : option->get_lnames()) entry.options.push_back("--" + name);
    }
    catalog.push_back(std::move(entry));
  }
  return catalog;
}

}  // namespace qor::qords
