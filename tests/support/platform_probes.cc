/*
 * Forwards each probe to the Linux platform library, or gives fixed answers on Windows, so that
 * callers need no platform conditions of their own to build.
 */
#include "tests/support/platform_probes.h"

namespace qor::test {

#if defined(_WIN32)

bool platformHasProbes() { return false; }
LONG platformLiveBlocks() { return 0; }
void planPlatformAllocationFailure(ULONG) {}
bool platformAllocationFailureReached() { return false; }

#else

bool platformHasProbes() { return true; }
LONG platformLiveBlocks() { return qorPlatformLiveBlocks(); }
void planPlatformAllocationFailure(ULONG nth) { qorPlatformPlanAllocationFailure(nth); }
bool platformAllocationFailureReached() { return qorPlatformAllocationFailureReached() != FALSE; }

#endif

}  // namespace qor::test
