#pragma once
// mcn_main: the one export through which the host binds the module.
#include <cstdint>

#include "module/export.h"
#include "module/host_vectors.h"
#include "module/image_information.h"

// Keeps the host block for every later host call and the host value (kept
// unread); answers the module's image information. Calls no host service.
extern "C" QOR_EXPORT const qor::ImageInformation* mcn_main(qor::HostBlock* hostBlock,
                                                             uint32_t hostValue);

namespace qor {

// The type the host calls mcn_main through.
using ModuleMainEntry = const ImageInformation* (*)(HostBlock* hostBlock, uint32_t hostValue);

// The host value given to mcn_main (0 before).
uint32_t boundHostValue();

}  // namespace qor
