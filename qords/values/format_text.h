#pragma once
// Display and input formats as users write them: a name ('$' then letters,
// or letters), an optional width, a dot, optional decimals: F6.1, DATE9.,
// $8., BEST. A bare name without the dot is accepted when parsing.
#include <cstdint>
#include <optional>
#include <string>

namespace qor::qords {

struct FormatText {
  std::string name;
  int16_t width = 0;
  int16_t decimals = 0;
};

// "F6.1"; "" for no name and no width.
std::string formatText(const std::string& name, int16_t width, int16_t decimals);
// nullopt for a text that is not a format.
std::optional<FormatText> parseFormatText(const std::string& text);

}  // namespace qor::qords
