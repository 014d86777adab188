#pragma once
// The blocks the platform's automation runtime holds now (client strings,
// arrays, error objects, registry entries), where it can tell: the Linux
// platform library counts them; the Windows system runtime keeps no count,
// so there the answer is none and leak checks built on it are skipped.
#include <optional>

#include "platform/automation.h"

namespace qor::test {

std::optional<LONG> platformLiveBlocks();

}  // namespace qor::test
