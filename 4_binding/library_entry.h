#pragma once
// The library's load entry, called by the operating system at load and unload.
#include <cstdint>

namespace qor {

// Does nothing and reports success (1) for every notification.
int32_t libraryLoadEntry(void* instance, uint32_t reason, void* reserved);

}  // namespace qor
