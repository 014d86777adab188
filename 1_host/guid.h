#pragma once
// 16-byte identifiers in the usual little-endian layout, compared byte for byte.
#include <cstdint>
#include <cstring>

#include "1_host/layout_check.h"

namespace qor {

struct Guid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};
QOR_CHECK_SIZE(Guid, 16);

inline bool sameGuid(const Guid& a, const Guid& b) { return std::memcmp(&a, &b, sizeof(Guid)) == 0; }

}  // namespace qor
