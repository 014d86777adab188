#pragma once
// Client dates (days since 30 December 1899, fractions for the time of day)
// as text, in UTC.
#include <string>

namespace qor::qords {

// "YYYY-MM-DD HH:MM:SS"; empty for 0 (no date).
std::string dateTimeText(double date);

}  // namespace qor::qords
