#pragma once
// mcn_main: the one export through which the host binds the module.
#include <cstdint>

#include "1_host/host_vectors.h"
#include "1_host/image_information.h"
#include "4_binding/export.h"

// Keeps the host block for every later host call and the host value (kept
// unread); answers the module's image information. Calls no host service.
extern "C" QOR_EXPORT const qor::ImageInformation* mcn_main(qor::HostBlock* hostBlock,
                                                             uint32_t hostValue);

namespace qor {

// The host value given to mcn_main (0 before).
uint32_t boundHostValue();

}  // namespace qor
