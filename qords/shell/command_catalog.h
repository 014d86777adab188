#pragma once
// The commands a shell line may name, read from the application qords
// registers them on, so that help and completion follow every command as it
// is built.
#include <string>
#include <vector>

#include "qords/app/command_context.h"

namespace qor::qords {

struct CatalogEntry {
  std::string name;
  std::string description;
  std::vector<std::string> options;  // long names with their dashes, e.g. --output
};

// Every command but the shell itself, in the order qords registers them.
std::vector<CatalogEntry> shellCommandCatalog(CommandContext& context);

}  // namespace qor::qords
