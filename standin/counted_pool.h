#pragma once
// A host MemoryPool that counts every block, checks every release against the
// block it names, and fails allocations on demand.
//
// Flags (the host's meaning): bit value 4 asks for a zero-filled block whose
// size the pool keeps; such a block is released with flags 4 and either its
// size or -1. A block allocated without bit 4 is released with its exact size
// and flags 0. Anything else is recorded as misuse (and the block is still
// released when it is known).
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "1_host/memory_pool.h"

namespace qor::standin {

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
  int64_t attempts() const { return attempts_; }
  // Counts one attempt; true when it must fail.
  bool nextShouldFail();
  // Allocations failed on purpose since the last failNth/failFrom/clear.
  int64_t injected() const { return injected_; }

 private:
  int64_t attempts_ = 0;
  int64_t injected_ = 0;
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

  const std::string& name() const { return name_; }
  int64_t liveBlocks() const { return static_cast<int64_t>(blocks_.size()); }
  int64_t liveBytes() const;
  int64_t allocations() const { return allocations_; }  // successful ones
  int64_t releases() const { return releases_; }
  bool owns(const void* block) const { return blocks_.count(block) != 0; }
  // Size and flags a live block was allocated with (-1 when unknown).
  int32_t blockSize(const void* block) const;
  int32_t blockFlags(const void* block) const;
  // Release errors, in order; empty when every release was right.
  const std::vector<std::string>& misuse() const { return misuse_; }
  // One line per live block, for failure messages.
  std::string describeLiveBlocks() const;

  void* allocate(int32_t size, int32_t flags);
  void release(void* block, int32_t size, int32_t flags);

 private:
  struct Block {
    int32_t size;
    int32_t flags;
    int64_t serial;  // 1-based allocation number within this pool
  };
  void recordMisuse(std::string line);
  MemoryPool view_;  // must stay the first member
  std::string name_;
  AllocationPlan* plan_;
  std::map<const void*, Block> blocks_;
  std::set<const void*> released_;  // released and not handed out again: a second release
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

}  // namespace qor::standin
