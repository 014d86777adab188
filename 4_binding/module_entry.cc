/*
 * Binds the module to its host; a repeated mcn_main call overwrites the host value that
 * boundHostValue answers from then on.
 */
#include "4_binding/module_entry.h"

#include "4_binding/image_information.h"

namespace qor {

namespace {
uint32_t g_hostValue = 0;
}

uint32_t boundHostValue() { return g_hostValue; }

}  // namespace qor

extern "C" const qor::ImageInformation* mcn_main(qor::HostBlock* hostBlock, uint32_t hostValue) {
  qor::bindHostBlock(hostBlock);
  qor::g_hostValue = hostValue;
  return qor::imageInformation();
}
