/*
 * Packs a record number and a table stamp into bookmark bytes, and gives the number back only when
 * every stamp byte matches.
 */
#include "host/engine/bookmarks.h"

#include <cstring>

namespace qor::host {

void writeBookmark(uint32_t stamp, int32_t length, uint32_t number, uint8_t* bytes) {
  for (size_t i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(number >> (8 * i));
  for (size_t i = 4; i < static_cast<size_t>(length); ++i) {
    // The stamp starts again at each multiple of 4: with length 6, bytes 4 and 5 get its two low
    // bytes.
    bytes[i] = static_cast<uint8_t>(stamp >> (8 * (i % 4)));
  }
}

std::optional<uint32_t> bookmarkNumber(uint32_t stamp, int32_t length, const uint8_t* bytes) {
  for (size_t i = 4; i < static_cast<size_t>(length); ++i) {
    if (bytes[i] != static_cast<uint8_t>(stamp >> (8 * (i % 4)))) return std::nullopt;
  }
  uint32_t number = 0;
  for (size_t i = 0; i < 4; ++i) number |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  return number;
}

}  // namespace qor::host
