/*
 * Shows values with a loaded record by passing its fields on to the shared formatting rules.
 */
#include "host/formats/loaded_format.h"

namespace qor::host {

std::string displayNumber(const LoadedFormat& format, double value) {
  return formatNumeric(format.kind, format.width, format.decimals, value);
}

std::string displayText(const LoadedFormat& format, std::string_view text) {
  return formatCharacter(format.width, text);
}

}  // namespace qor::host
