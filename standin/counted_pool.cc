/*
 * Serves allocations and releases through the two entry functions of a MemoryPool view and keeps a
 * record of what is live. An allocation passes the shared plan, which may make it fail, then
 * malloc, then the record. A release looks the block up, notes a mismatch as text and frees the
 * block when it is known. Addresses move between the live map and the released set, which is how a
 * second release is told from a foreign block.
 */
#include "standin/counted_pool.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qor::standin {

namespace {

// Byte a plain (not cleared) block starts with, so that reading storage
// nobody wrote shows up in tests.
constexpr unsigned char kUnwrittenByte = 0xCB;

std::string blockText(const void* block) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", block);
  return text;
}

void* poolAllocateEntry(MemoryPool* pool, int32_t size, int32_t flags) {
  return CountedPool::from(pool)->allocate(size, flags);
}

void poolReleaseEntry(MemoryPool* pool, void* block, int32_t size, int32_t flags) {
  CountedPool::from(pool)->release(block, size, flags);
}

}  // namespace

// Counting restarts here, so n is relative to this call: failNth(2) lets the next attempt pass and
// fails the one after it. clear() has to run first, because it also zeroes failAt_.
void AllocationPlan::failNth(int64_t n) {
  clear();
  failAt_ = n;
}

// clear() also drops an earlier failNth(), so the two plans cannot be combined.
void AllocationPlan::failFrom(int64_t n) {
  clear();
  failFrom_ = n;
}

void AllocationPlan::clear() {
  attempts_ = 0;
  injected_ = 0;
  failAt_ = 0;
  failFrom_ = 0;
}

// With failFrom_ at 3, attempts 1 and 2 pass while 3 and later fail; with failAt_ at 3, attempt 4
// passes again.
bool AllocationPlan::nextShouldFail() {
  ++attempts_;
  bool fail = (failAt_ != 0 && attempts_ == failAt_) || (failFrom_ != 0 && attempts_ >= failFrom_);
  if (fail) ++injected_;
  return fail;
}

CountedPool::CountedPool(std::string name, AllocationPlan* plan)
    : view_{&poolAllocateEntry, &poolReleaseEntry}, name_(std::move(name)), plan_(plan) {}

CountedPool::~CountedPool() {
  // Leftover blocks are the test's finding (see describeLiveBlocks); free
  // them so that leak checkers report only the module's own leaks.
  for (auto& [block, info] : blocks_) std::free(const_cast<void*>(block));
}

CountedPool* CountedPool::from(MemoryPool* pool) {
  // view_ is the first member, so the view's address is the pool's.
  return reinterpret_cast<CountedPool*>(pool);
}

// Adds up the sizes asked for, so a zero-size block counts as 0 although one byte was taken for
// it.
int64_t CountedPool::liveBytes() const {
  int64_t total = 0;
  for (const auto& [block, info] : blocks_) total += info.size;
  return total;
}

// A live block cannot have size -1, since allocate() refuses negative sizes.
int32_t CountedPool::blockSize(const void* block) const {
  auto found = blocks_.find(block);
  return found == blocks_.end() ? -1 : found->second.size;
}

int32_t CountedPool::blockFlags(const void* block) const {
  auto found = blocks_.find(block);
  return found == blocks_.end() ? -1 : found->second.flags;
}

std::string CountedPool::describeLiveBlocks() const {
  std::string text;
  for (const auto& [block, info] : blocks_) {
    text += "pool " + name_ + ": block " + blockText(block) + " size " + std::to_string(info.size) +
            " flags " + std::to_string(info.flags) + " (allocation #" +
            std::to_string(info.serial) + ")\n";
  }
  return text;
}

void CountedPool::recordMisuse(std::string line) {
  misuse_.push_back("pool " + name_ + ": " + line);
}

void* CountedPool::allocate(int32_t size, int32_t flags) {
  // A negative size is refused before the plan is asked, so it does not use up an attempt.
  if (size < 0) {
    recordMisuse("allocation of negative size " + std::to_string(size) + " flags " +
                 std::to_string(flags));
    return nullptr;
  }
  if (plan_ != nullptr && plan_->nextShouldFail()) return nullptr;
  // malloc(0) may give null, which the module would take for "no storage".
  size_t bytes = size == 0 ? 1 : static_cast<size_t>(size);
  void* block = std::malloc(bytes);
  if (block == nullptr) return nullptr;
  std::memset(block, (flags & kReleaseCleared) ? 0 : kUnwrittenByte, bytes);
  ++allocations_;
  blocks_[block] = Block{size, flags, allocations_};
  // malloc may hand out an address freed earlier; dropping it here keeps the live map and the
  // released set disjoint.
  released_.erase(block);
  return block;
}

void CountedPool::release(void* block, int32_t size, int32_t flags) {
  std::string call = "release of block " + blockText(block) + " with size " + std::to_string(size) +
                     " flags " + std::to_string(flags);
  auto found = blocks_.find(block);
  // Nothing is freed for an unknown address; the three messages only tell apart why it is unknown.
  if (found == blocks_.end()) {
    if (block == nullptr) {
      recordMisuse(call + ": null block");
    } else if (released_.count(block) != 0) {
      recordMisuse(call + ": block already released");
    } else {
      recordMisuse(call + ": block not from this pool");
    }
    return;
  }
  const Block info = found->second;
  bool cleared = (info.flags & kReleaseCleared) != 0;
  // A cleared block of 24 bytes may be released with 24 or kReleaseAnySize, a plain one only with
  // 24.
  bool sizeRight = size == info.size || (cleared && size == kReleaseAnySize);
  bool flagsRight = flags == (cleared ? kReleaseCleared : kReleasePlain);
  // A mismatch does not end the release: the block is known, so it is still freed and counted
  // below.
  if (!sizeRight || !flagsRight) {
    recordMisuse(call + ": allocated with size " + std::to_string(info.size) + " flags " +
                 std::to_string(info.flags) + " (allocation #" + std::to_string(info.serial) + ")");
  }
  blocks_.erase(found);
  released_.insert(block);
  ++releases_;
  std::free(block);
}

}  // namespace qor::standin
