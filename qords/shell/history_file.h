#pragma once
// Where the shell keeps the lines typed on a terminal between runs.
#include <string>

namespace qor::qords {

// $QORDS_HISTORY when set, else ~/.qords_history; empty when neither names a
// place (no HOME), and then no history is kept.
std::string shellHistoryPath();

}  // namespace qor::qords
