/*
 * Answers the platform library's block count, or none on Windows.
 */
#include "tests/support/platform_blocks.h"

namespace qor::test {

std::optional<LONG> platformLiveBlocks() {
#if defined(_WIN32)
  return std::nullopt;
#else
  return qorPlatformLiveBlocks();
#endif
}

}  // namespace qor::test
