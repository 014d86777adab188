/*
 * Binds the module to its host; another mcn_main call overwrites the host value that
 * boundHostValue reads.
 */
#include "module/module_entry.h"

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
