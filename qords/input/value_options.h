#pragma once
// The --values option of the commands that write records.
#include <CLI/CLI.hpp>
#include <string>

#include "qords/input/value_conversion.h"

namespace qor::qords {

// Adds --values stored|formatted, kept in `values`.
void addValuesOption(CLI::App& command, std::string& values);
// The mode of a --values text ("stored" or "formatted").
ValueMode valueModeFromName(const std::string& values);

}  // namespace qor::qords
