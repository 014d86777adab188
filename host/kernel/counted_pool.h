#pragma once
// A host MemoryPool that counts every block, checks every release against the
// block it names, and fails allocations on demand.
//
// Flags (the host's meaning): bit value 4 asks for a zero-filled block whose
// size the pool keeps; such a block is released with flags 4 and either its
// size or -1. A block allocated without bit 4 is released with its exact size
// and flags 0. Anything else is recorded as misuse (and the block is still
// released when it is known).
//
// Every block carries a header just before it (its pool, size, flags and a
// seal word), so that allocation and release cost O(1): released blocks stay
// with the pool on a free list of their size class and are handed out again,
// which keeps their headers readable and a second release recognisable.
//
// Guard bytes lie just before and just after every live block. A write past
// either end is recorded as misuse when the block is released, when
// checkGuards() runs (the host runs it before it reports misuse) and when the
// pool ends (then on the error output). Builds with the address sanitizer
// poison the guards instead, so the sanitizer stops such a write at once.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "1_host/memory_pool.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QOR_STANDIN_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(QOR_STANDIN_ADDRESS_SANITIZER)
#define QOR_STANDIN_ADDRESS_SANITIZER 1
#endif

namespace qor::host {

// Whether the pools check their guard bytes (see below); false under the
// address sanitizer, which stops a write into a guard as it happens.
#ifdef QOR_STANDIN_ADDRESS_SANITIZER
inline constexpr bool kPoolGuardsChecked = false;
#else
inline constexpr bool kPoolGuardsChecked = true;
#endif

// Shared by all pools of one host, so that "the Nth allocation" counts across
// every pool a call touches.
class AllocationPlan {
 public:
  // Fails the nth allocation from now on (1-based), once.
  void failNth(int64_t n);
  // Fails every allocation from the nth from now on.
  void failFrom(int64_t n);
  void clear();
  // Allocations attempted since the last failNth/failFrom/clear.
  int64_t attempts() const { return attempts_.load(std::memory_order_relaxed); }
  // Counts one attempt; true when it must fail.
  bool nextShouldFail() {
    int64_t attempt = attempts_.fetch_add(1, std::memory_order_relaxed) + 1;
    return armed_.load(std::memory_order_acquire) && planFails(attempt);
  }
  // Allocations failed on purpose since the last failNth/failFrom/clear.
  int64_t injected() const { return injected_.load(std::memory_order_relaxed); }
  // Bounds every block: a larger one is refused, as a host with bounded
  // memory refuses it. 0, the default, bounds nothing; clear() keeps it.
  void setLargestBlock(int64_t bytes) { largestBlock_.store(bytes, std::memory_order_relaxed); }
  bool refusesSize(int64_t bytes) const {
    int64_t largest = largestBlock_.load(std::memory_order_relaxed);
    return largest != 0 && bytes > largest;
  }

 private:
  bool planFails(int64_t attempt);
  // The counters are atomic: pools that different threads use at once share
  // the plan (the dual runtime's pool serves client threads that do not hold
  // the run token while workers allocate from the call owner's pool).
  std::atomic<bool> armed_{false};  // a failNth or failFrom is in force
  std::atomic<int64_t> attempts_{0};
  std::atomic<int64_t> injected_{0};
  std::atomic<int64_t> largestBlock_{0};
  // Set while no other thread allocates; armed_ publishes them.
  int64_t failAt_ = 0;    // 0: none
  int64_t failFrom_ = 0;  // 0: none
};

class CountedPool {
 public:
  CountedPool(std::string name, AllocationPlan* plan);
  ~CountedPool();
  CountedPool(const CountedPool&) = delete;
  CountedPool& operator=(const CountedPool&) = delete;

  // The view the module uses; its address is this pool's address.
  MemoryPool* pool() { return &view_; }
  static CountedPool* from(MemoryPool* pool);
  // The pool a live block came from, read from its header; null when the
  // address is not a live block of any pool.
  static CountedPool* holderOf(const void* block);

  const std::string& name() const { return name_; }
  int64_t liveBlocks() const { return locked(liveBlocks_); }
  int64_t liveBytes() const { return locked(liveBytes_); }
  // Most bytes live at once since the pool was made or resetPeak().
  int64_t peakBytes() const { return locked(peakBytes_); }
  void resetPeak();
  // Bytes the pool holds from the system: blocks, their headers and free ones.
  int64_t heldBytes() const { return locked(heldBytes_); }
  int64_t allocations() const { return locked(allocations_); }  // successful ones
  int64_t releases() const { return locked(releases_); }
  bool owns(const void* block) const { return liveHeader(block) != nullptr; }
  // Size and flags a live block was allocated with (-1 when unknown).
  int32_t blockSize(const void* block) const;
  int32_t blockFlags(const void* block) const;
  // Release errors and broken guards, in order; empty when every release was
  // right and no block was written past its ends.
  std::vector<std::string> misuse() const { return locked(misuse_); }
  // Records misuse for every live block whose guard bytes were written, once
  // per write (the guards are set again).
  void checkGuards();
  // Records one more misuse line (prefixed with the pool's name), for faults
  // found in the storage kept in this pool's blocks.
  void recordMisuse(std::string line);
  // Forgets the misuse recorded so far (a test that made it on purpose).
  void clearMisuse();
  // One line per live block, for failure messages.
  std::string describeLiveBlocks() const;

  void* allocate(int32_t size, int32_t flags);
  void release(void* block, int32_t size, int32_t flags);

  struct BlockHeader;

 private:
  // Size classes: 16-byte steps up to 1 KiB, then eight steps per doubling.
  static constexpr int kClassCount = 233;
  // The header of a block this pool handed out and has not taken back; null otherwise.
  const BlockHeader* liveHeader(const void* block) const;
  // A copy of a member, read under the lock.
  template <typename T>
  T locked(const T& member) const {
    std::lock_guard<std::mutex> hold(mutex_);
    return member;
  }
  // With mutex_ held.
  void checkGuardsLocked();
  void recordMisuseLocked(std::string line);
  void blockMisuse(const BlockHeader* header, const char* finding);
  void releaseMisuse(const void* block, int32_t size, int32_t flags, const char* finding);
  MemoryPool view_;  // must stay the first member
  // Client threads reach a pool without the host's run token (they convert
  // arguments and release results while workers run methods that allocate
  // from the same owners): every member takes this lock.
  mutable std::mutex mutex_;
  std::string name_;
  AllocationPlan* plan_;
  BlockHeader* made_ = nullptr;                // every block made, newest first
  BlockHeader* freeByClass_[kClassCount] = {};  // released blocks, ready again
  int64_t liveBlocks_ = 0;
  int64_t liveBytes_ = 0;
  int64_t peakBytes_ = 0;
  int64_t heldBytes_ = 0;
  int64_t allocations_ = 0;
  int64_t releases_ = 0;
  std::vector<std::string> misuse_;
};

// A host memory owner: its first word is its pool.
class HostOwner {
 public:
  HostOwner(std::string name, AllocationPlan* plan) : pool_(std::move(name), plan) {
    owner_.pool = pool_.pool();
  }
  MemoryOwner* owner() { return &owner_; }
  CountedPool& pool() { return pool_; }

 private:
  MemoryOwner owner_;
  CountedPool pool_;
};

}  // namespace qor::host
