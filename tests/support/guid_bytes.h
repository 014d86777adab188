#pragma once
// Identifiers as the bytes the host compares, so that tests can check them
// against the registry notation ({XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX})
// rather than against the module's own constants.
#include <cstdint>
#include <string>
#include <vector>

#include "1_host/guid.h"

namespace qor::test {

// The 16 bytes of an identifier as it lies in memory.
std::vector<uint8_t> guidBytes(const Guid& guid);

// The 16 bytes of an identifier in registry notation, in the usual
// little-endian layout: the first three groups byte-reversed, the rest as written.
std::vector<uint8_t> registryGuidBytes(const std::string& text);

}  // namespace qor::test
