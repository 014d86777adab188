#pragma once
// The expected shape of one array argument, as the runtime's array services
// take it: the tag kArrayDescriptorTag followed by a reference to a block of
// three words, obtained with allocateBlock and given back with releaseValue.
#include <cstdint>

#include "1_host/layout_check.h"

namespace qor {

constexpr int32_t kArrayDescriptorTag = 10;

struct ArrayDescriptorBlock {
  int32_t dimensionCount;  // 1 or 2
  int32_t elementKind;     // the element kind codes of array parameters
  int32_t unsetWord;       // not set by the module
};
QOR_CHECK_SIZE(ArrayDescriptorBlock, 12);

}  // namespace qor
