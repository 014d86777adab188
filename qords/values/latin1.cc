/*
 * Converts by bit operations alone, as a Latin-1 byte is the code point of its character.
 */
#include "qords/values/latin1.h"

namespace qor::qords {

std::string utf8FromLatin1(std::string_view latin1) {
  std::string out;
  out.reserve(latin1.size());
  for (char c : latin1) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      // The top two bits go into the lead byte, the low six into the second: E9 becomes C3 A9.
      out += static_cast<char>(0xC0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return out;
}

std::optional<std::string> latin1FromUtf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    auto byte = static_cast<unsigned char>(utf8[i]);
    if (byte < 0x80) {
      out += static_cast<char>(byte);
      continue;
    }
    // Only two-byte forms of U+0080 to U+00FF (lead bytes C2 and C3).
    if ((byte != 0xC2 && byte != 0xC3) || i + 1 >= utf8.size()) return std::nullopt;
    auto next = static_cast<unsigned char>(utf8[++i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    // The reverse step: C3 A9 gives C0 | 29, which is E9.
    out += static_cast<char>(((byte & 0x1F) << 6) | (next & 0x3F));
  }
  return out;
}

size_t utf8Length(std::string_view utf8) {
  size_t count = 0;
  // Continuation bytes have the form 10xxxxxx and are not counted, so C3 A9 counts as one.
  for (char c : utf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

}  // namespace qor::qords
