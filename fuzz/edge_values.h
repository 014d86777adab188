// Values drawn from a ByteStream where the module's arithmetic and lookups
// turn, shared by the DataSet fuzz targets.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

#include "fuzz/byte_stream.h"

namespace qor::fuzz {

// Words where arithmetic on counts, offsets, keys and bounds turns.
inline int32_t edgeWord(ByteStream& in) {
  static const int32_t kEdges[] = {0,  1,  2,       3,       4,           5,
                                   -1, -2, INT_MAX, INT_MIN, 0x10000,     0x7FFF,
                                   30, 31, 0x8000,  INT_MAX / 8, -INT_MAX / 8, 100000};
  uint8_t choice = in.byte();
  if (choice < sizeof kEdges / sizeof kEdges[0]) return kEdges[choice];
  if (choice < 200) return choice % 8;
  return static_cast<int32_t>(in.word32());
}

// Short words: widths and decimals, small mostly, and their limits.
inline int16_t edgeShort(ByteStream& in) {
  uint8_t choice = in.byte();
  if (choice < 128) return static_cast<int16_t>(choice % 16);
  switch (choice % 5) {
    case 0: return -1;
    case 1: return INT16_MAX;
    case 2: return INT16_MIN;
    case 3: return static_cast<int16_t>(in.word16());
    default: return static_cast<int16_t>(choice % 40);
  }
}

// Names of the fuzz table's columns and of formats, near misses among them
// (case, trailing blank, empty, unknown).
inline constexpr const char* kFuzzWords[] = {
    "NAME", "AGE", "CITY", "SECRET", "name", "HEIGHT", "F",    "BEST", "$",
    "$CHAR", "DATE", "COMMA", "NOSUCH", "",   " ",      "$F",  "AGE ", "city"};
inline constexpr size_t kFuzzWordCount = sizeof kFuzzWords / sizeof kFuzzWords[0];

}  // namespace qor::fuzz
