#pragma once
// What a test can ask of the platform's automation runtime beyond Windows'
// own calls. The Linux platform library counts the blocks it holds (client
// strings, arrays, error objects, registry entries) and fails its own
// allocations on request; the Windows system runtime does neither, so there
// the count stays 0, no failure is ever planned, and tests that need either
// skip (platformHasProbes).
#include "platform/automation.h"

namespace qor::test {

// Whether the platform counts its blocks and plans failures (Linux).
bool platformHasProbes();
// The blocks the platform library holds now; 0 without probes.
LONG platformLiveBlocks();
// Makes the platform's nth allocation from now on fail (0: none); nothing
// without probes.
void planPlatformAllocationFailure(ULONG nth);
// Whether the planned failure has happened; never without probes.
bool platformAllocationFailureReached();

}  // namespace qor::test
