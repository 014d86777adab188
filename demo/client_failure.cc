/*
 * Turns an HRESULT into 0 or 1, so that callers can add up their failures, and takes the error
 * description only after a failure.
 */
#include "demo/client_failure.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "harness/client_values.h"

namespace qor::demo {

int reportFailure(const char* what, HRESULT hr) {
  if (SUCCEEDED(hr)) return 0;
  std::string description = harness::takeErrorDescription();
  std::printf("  %s failed: 0x%08" PRIx32 "%s%s\n", what, static_cast<uint32_t>(hr),
              description.empty() ? "" : " ", description.c_str());
  return 1;
}

}  // namespace qor::demo
