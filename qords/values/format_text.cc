/*
 * Converts formats between their parts and their text; the parser takes name, width and decimals
 * in one pass from left to right and then checks that nothing is left over.
 */
#include "qords/values/format_text.h"

#include <cctype>

namespace qor::qords {

std::string formatText(const std::string& name, int16_t width, int16_t decimals) {
  if (name.empty() && width == 0) return "";
  std::string text = name;
  if (width != 0) text += std::to_string(width);
  text += ".";
  if (decimals != 0) text += std::to_string(decimals);
  return text;
}

std::optional<FormatText> parseFormatText(const std::string& text) {
  FormatText format;
  size_t i = 0;
  // No digits at all leave 0 and still succeed. The limit is tested after each digit, so n cannot
  // overflow: 32768 is refused at its last digit.
  auto digits = [&](int16_t* value) {
    int32_t n = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      n = n * 10 + (text[i++] - '0');
      if (n > 32767) return false;
    }
    *value = static_cast<int16_t>(n);
    return true;
  };
  if (i < text.size() && text[i] == '$') format.name += text[i++];
  while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i]))) {
    format.name += static_cast<char>(std::toupper(static_cast<unsigned char>(text[i++])));
  }
  if (!digits(&format.width)) return std::nullopt;
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digits(&format.decimals)) return std::nullopt;
  }
  if (i != text.size() || format.name.size() > 8) return std::nullopt;
  // A text such as .2 has neither name nor width, and formatText would write nothing for it.
  if (format.name.empty() && format.width == 0) return std::nullopt;
  return format;
}

}  // namespace qor::qords
