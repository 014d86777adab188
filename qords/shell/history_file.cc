/*
 * Picks the history path from the environment; a variable set to an empty string counts as unset.
 */
#include "qords/shell/history_file.h"

#include <cstdlib>

namespace qor::qords {

std::string shellHistoryPath() {
  const char* named = std::getenv("QORDS_HISTORY");
  if (named != nullptr && *named != '\0') return named;
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::string(home) + "/.qords_history";
  return "";
}

}  // namespace qor::qords
