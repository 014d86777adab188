/*
 * Turns identifiers into byte vectors, one copied from a Guid's own memory and one parsed from
 * registry text.
 */
#include "tests/support/guid_bytes.h"

#include <algorithm>
#include <cctype>

namespace qor::test {

std::vector<uint8_t> guidBytes(const Guid& guid) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&guid);
  return std::vector<uint8_t>(bytes, bytes + sizeof(Guid));
}

// Braces and dashes are skipped, and an odd last digit is dropped.
std::vector<uint8_t> registryGuidBytes(const std::string& text) {
  std::string hex;
  for (char c : text)
    if (std::isxdigit(static_cast<unsigned char>(c))) hex += c;
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  if (bytes.size() != 16) return bytes;
  // The first group CBFB3DC1 is read as CB FB 3D C1 and becomes C1 3D FB CB.
  std::reverse(bytes.begin(), bytes.begin() + 4);
  std::reverse(bytes.begin() + 4, bytes.begin() + 6);
  std::reverse(bytes.begin() + 6, bytes.begin() + 8);
  return bytes;
}

}  // namespace qor::test
