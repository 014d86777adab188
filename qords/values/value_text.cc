/*
 * Converts missing-value codes and doubles to text and back. The number functions use
 * std::to_chars and std::from_chars, so the locale has no effect and a finite double survives the
 * round trip.
 */
#include "qords/values/value_text.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace qor::qords {

std::string missingCodeText(uint8_t code) {
  if (code == 32) return ".";
  if (code == 16) return "._";
  // The letters are consecutive: 33 gives .A and 58 gives .Z.
  if (code >= 33 && code <= 58) return std::string(".") + static_cast<char>('A' + (code - 33));
  return "";
}

std::optional<uint8_t> missingCodeFromText(std::string_view text) {
  if (text == ".") return uint8_t{32};
  if (text.size() != 2 || text[0] != '.') return std::nullopt;
  char c = text[1];
  if (c == '_') return uint8_t{16};
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return static_cast<uint8_t>(33 + (c - 'A'));
  return std::nullopt;
}

std::string numberText(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char text[32];
  // The shortest form of a double is at most 24 characters, so the buffer suffices. No terminator
  // is written, hence the string is built from the range.
  auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return std::string(text, end);
}

std::optional<double> numberFromText(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  if (text == "inf" || text == "+inf") return std::numeric_limits<double>::infinity();
  if (text == "-inf") return -std::numeric_limits<double>::infinity();
  // from_chars accepts a minus sign but no plus.
  if (text.front() == '+') text.remove_prefix(1);
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // 12x stops before the end, 1e999 is out of range and nan would parse, so each needs its own
  // test.
  if (error != std::errc() || end != text.data() + text.size() || std::isnan(value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace qor::qords
