/*
 * Declares the --values option, whose check admits two names only, and translates the chosen name
 * into a mode.
 */
#include "qords/input/value_options.h"

namespace qor::qords {

void addValuesOption(CLI::App& command, std::string& values) {
  command
      .add_option("--values", values,
                  "stored (texts, and numbers with missing codes such as .A; the default) or "
                  "formatted (texts each column's informat reads, such as 12MAR2014)")
      ->check(CLI::IsMember({"stored", "formatted"}))
      ->type_name("KIND");
}

// Any text but "formatted" gives stored mode, which is how the default comes about.
ValueMode valueModeFromName(const std::string& values) {
  return values == "formatted" ? ValueMode::kFormatted : ValueMode::kStored;
}

}  // namespace qor::qords
