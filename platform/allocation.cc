/*
 * Wraps malloc and free with a count of live blocks and a planned failure, both kept in
 * process-wide atomics. Cleared blocks come through allocateBlock too, so they count toward the
 * same plan. A planned failure returns before malloc and leaves the live count alone.
 */
#include "platform/allocation.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/automation.h"

namespace qor::platform {

namespace {

std::atomic<LONG> liveBlocks{0};
std::atomic<ULONG> plannedFailure{0};  // 0: none
std::atomic<ULONG> allocationsSincePlan{0};
std::atomic<bool> failureReached{false};

bool failsOnPurpose() {
  ULONG planned = plannedFailure.load();
  if (planned == 0) return false;
  // With a plan of 3, the third allocation brings the count to 3 and fails; the fourth makes it 4
  // and goes on to malloc.
  if (allocationsSincePlan.fetch_add(1) + 1 != planned) return false;
  failureReached.store(true);
  return true;
}

}  // namespace

void* allocateBlock(size_t size) noexcept {
  if (failsOnPurpose()) return nullptr;
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block != nullptr) liveBlocks.fetch_add(1);
  return block;
}

void* allocateClearedBlock(size_t size) noexcept {
  void* block = allocateBlock(size);
  if (block != nullptr) std::memset(block, 0, size);
  return block;
}

void releaseBlock(void* block) noexcept {
  if (block == nullptr) return;
  liveBlocks.fetch_sub(1);
  std::free(block);
}

}  // namespace qor::platform

void WINAPI qorPlatformPlanAllocationFailure(ULONG nth) {
  using namespace qor::platform;
  // The old plan is switched off before the counter and flag are reset, and the new one is set
  // last, so counting starts from zero.
  plannedFailure.store(0);
  allocationsSincePlan.store(0);
  failureReached.store(false);
  plannedFailure.store(nth);
}

BOOL WINAPI qorPlatformAllocationFailureReached(void) {
  return qor::platform::failureReached.load() ? TRUE : FALSE;
}

LONG WINAPI qorPlatformLiveBlocks(void) { return qor::platform::liveBlocks.load(); }
