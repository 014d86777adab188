#include "host/kernel/counted_pool.h"

#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#if defined(_WIN32)
#include <malloc.h>
#endif

#ifdef QOR_STANDIN_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

namespace qor::host {

namespace {
// The header's own fields, before its guard bytes.
constexpr size_t kHeaderFields = 2 * sizeof(void*) + 4 * sizeof(uint32_t);
constexpr size_t kHeaderSize = 48;
}  // namespace

// Lies just before the block; 16 bytes aligned, so the block is too. Its
// last bytes are the guard before the block: they end where the block starts.
struct alignas(16) CountedPool::BlockHeader {
  const CountedPool* pool;
  BlockHeader* nextMade;  // the pool's list of every block it made
  uint32_t seal;          // live or released, mixed with the header's address
  uint32_t serial;        // allocation number within the pool (low 32 bits)
  int32_t size;
  int32_t flags;
  unsigned char guardBefore[kHeaderSize - kHeaderFields];
};
static_assert(sizeof(CountedPool::BlockHeader) == kHeaderSize);
static_assert(offsetof(CountedPool::BlockHeader, guardBefore) == kHeaderFields);

namespace {

using BlockHeader = CountedPool::BlockHeader;

// Byte a plain (not cleared) block starts with, so that reading storage
// nobody wrote shows up in tests.
constexpr unsigned char kUnwrittenByte = 0xCB;

// Storage for a header and its block, aligned as the header. The Windows C
// runtime has no aligned_alloc; its aligned blocks have their own free.
void* allocateAligned(size_t alignment, size_t bytes) {
#if defined(_WIN32)
  return _aligned_malloc(bytes, alignment);
#else
  return std::aligned_alloc(alignment, bytes);
#endif
}

void freeAligned(void* storage) {
#if defined(_WIN32)
  _aligned_free(storage);
#else
  std::free(storage);
#endif
}
constexpr uint32_t kLiveSeal = 0x4C495645;      // "LIVE"
constexpr uint32_t kReleasedSeal = 0x46524545;  // "FREE"

// Guard bytes around every live block, so that a write just past either end
// is found when the block is released or the pool is checked, in builds
// without the address sanitizer too. Under the sanitizer they stay poisoned
// instead, and the sanitizer stops the write itself.
constexpr unsigned char kGuardByte = 0xA7;
constexpr size_t kGuardAfter = 16;  // room past every block's size
constexpr bool kGuardsChecked = kPoolGuardsChecked;

uint32_t sealOf(const BlockHeader* header, uint32_t state) {
  // Mixing in the address makes stray bytes that happen to spell a seal unlikely to pass.
  return state ^ static_cast<uint32_t>(reinterpret_cast<uintptr_t>(header) >> 4);
}

unsigned char* userOf(BlockHeader* header) { return reinterpret_cast<unsigned char*>(header + 1); }

// Released blocks are invisible to the address sanitizer, as freed ones would be.
void poison(void* bytes, size_t count) {
#ifdef QOR_STANDIN_ADDRESS_SANITIZER
  ASAN_POISON_MEMORY_REGION(bytes, count);
#else
  (void)bytes, (void)count;
#endif
}

void unpoison(void* bytes, size_t count) {
#ifdef QOR_STANDIN_ADDRESS_SANITIZER
  ASAN_UNPOISON_MEMORY_REGION(bytes, count);
#else
  (void)bytes, (void)count;
#endif
}

// The header a block would have; null when the address cannot be a block
// (null, misaligned, or with bytes before it the sanitizer guards).
const BlockHeader* headerBefore(const void* block) {
  auto address = reinterpret_cast<uintptr_t>(block);
  if (address == 0 || address % alignof(BlockHeader) != 0) return nullptr;
  const BlockHeader* header = static_cast<const BlockHeader*>(block) - 1;
#ifdef QOR_STANDIN_ADDRESS_SANITIZER
  if (__asan_region_is_poisoned(const_cast<BlockHeader*>(header), kHeaderFields) != nullptr)
    return nullptr;
#endif
  return header;
}

struct SizeClass {
  int index;
  size_t capacity;
};

SizeClass sizeClassOf(int32_t size) {
  uint32_t bytes = size <= 16 ? 16 : static_cast<uint32_t>(size);
  if (bytes <= 1024) {
    uint32_t index = (bytes + 15) / 16;
    return {static_cast<int>(index), index * 16};
  }
  int power = std::bit_width(bytes - 1) - 1;  // 2^power < bytes <= 2^(power + 1)
  uint32_t step = 1u << (power - 3);
  uint32_t steps = (bytes + step - 1) / step;  // 9 to 16
  return {65 + (power - 10) * 8 + static_cast<int>(steps - 9), size_t{steps} * step};
}

BlockHeader* nextFreeOf(BlockHeader* header) {
  BlockHeader* next;
  std::memcpy(&next, userOf(header), sizeof next);
  return next;
}

// Both guards are copies of one pattern, set and compared in fixed-size
// copies that the compiler turns into a few word moves: a block's guards cost
// next to nothing beside its allocation.
constexpr size_t kGuardBefore = sizeof(BlockHeader::guardBefore);
constexpr size_t kGuardPatternSize = kGuardBefore > kGuardAfter ? kGuardBefore : kGuardAfter;
struct GuardPattern {
  unsigned char bytes[kGuardPatternSize];
  constexpr GuardPattern() : bytes() {
    for (unsigned char& b : bytes) b = kGuardByte;
  }
};
constexpr GuardPattern kGuardPattern;

void setGuards(BlockHeader* header) {
  unsigned char* after = userOf(header) + header->size;
  std::memcpy(header->guardBefore, kGuardPattern.bytes, kGuardBefore);
  std::memcpy(after, kGuardPattern.bytes, kGuardAfter);
  poison(header->guardBefore, kGuardBefore);
  poison(after, kGuardAfter);
}

// Which guard of a live block was written over; null when both are intact.
const char* brokenGuard(BlockHeader* header) {
  if (!kGuardsChecked) return nullptr;
  if (std::memcmp(header->guardBefore, kGuardPattern.bytes, kGuardBefore) != 0)
    return "bytes before the block were written";
  if (std::memcmp(userOf(header) + header->size, kGuardPattern.bytes, kGuardAfter) != 0)
    return "bytes past the block's end were written";
  return nullptr;
}

[[noreturn]] void poolFailure(const std::string& pool, const char* what) {
  std::fprintf(stderr, "host: pool %s: %s\n", pool.c_str(), what);
  std::abort();
}

void* poolAllocateEntry(MemoryPool* pool, int32_t size, int32_t flags) {
  return CountedPool::from(pool)->allocate(size, flags);
}

void poolReleaseEntry(MemoryPool* pool, void* block, int32_t size, int32_t flags) {
  CountedPool::from(pool)->release(block, size, flags);
}

}  // namespace

void AllocationPlan::failNth(int64_t n) {
  clear();
  failAt_ = n;
  armed_.store(true, std::memory_order_release);
}

void AllocationPlan::failFrom(int64_t n) {
  clear();
  failFrom_ = n;
  armed_.store(true, std::memory_order_release);
}

void AllocationPlan::clear() {
  armed_.store(false);
  attempts_.store(0);
  injected_.store(0);
  failAt_ = 0;
  failFrom_ = 0;
}

bool AllocationPlan::planFails(int64_t attempt) {
  bool fail = (failAt_ != 0 && attempt == failAt_) || (failFrom_ != 0 && attempt >= failFrom_);
  if (fail) injected_.fetch_add(1, std::memory_order_relaxed);
  return fail;
}

CountedPool::CountedPool(std::string name, AllocationPlan* plan)
    : view_{&poolAllocateEntry, &poolReleaseEntry}, name_(std::move(name)), plan_(plan) {}

CountedPool::~CountedPool() {
  // A guard broken since the last check has nobody left to read the misuse
  // record; it goes to the error output instead.
  size_t reported = misuse_.size();
  checkGuardsLocked();
  for (size_t i = reported; i < misuse_.size(); ++i)
    std::fprintf(stderr, "host: %s\n", misuse_[i].c_str());
  // Leftover blocks are the test's finding (see describeLiveBlocks); free
  // them so that leak checkers report only the module's own leaks.
  for (BlockHeader* header = made_; header != nullptr;) {
    BlockHeader* next = header->nextMade;
    unpoison(header, sizeof *header + sizeClassOf(header->size).capacity + kGuardAfter);
    freeAligned(header);
    header = next;
  }
}

CountedPool* CountedPool::from(MemoryPool* pool) {
  // view_ is the first member, so the view's address is the pool's.
  return reinterpret_cast<CountedPool*>(pool);
}

CountedPool* CountedPool::holderOf(const void* block) {
  const BlockHeader* header = headerBefore(block);
  if (header == nullptr || header->seal != sealOf(header, kLiveSeal)) return nullptr;
  return const_cast<CountedPool*>(header->pool);
}

const BlockHeader* CountedPool::liveHeader(const void* block) const {
  const BlockHeader* header = headerBefore(block);
  if (header == nullptr || header->pool != this || header->seal != sealOf(header, kLiveSeal))
    return nullptr;
  return header;
}

int32_t CountedPool::blockSize(const void* block) const {
  std::lock_guard<std::mutex> hold(mutex_);
  const BlockHeader* header = liveHeader(block);
  return header == nullptr ? -1 : header->size;
}

int32_t CountedPool::blockFlags(const void* block) const {
  std::lock_guard<std::mutex> hold(mutex_);
  const BlockHeader* header = liveHeader(block);
  return header == nullptr ? -1 : header->flags;
}

void CountedPool::resetPeak() {
  std::lock_guard<std::mutex> hold(mutex_);
  peakBytes_ = liveBytes_;
}

void CountedPool::clearMisuse() {
  std::lock_guard<std::mutex> hold(mutex_);
  misuse_.clear();
}

std::string CountedPool::describeLiveBlocks() const {
  std::lock_guard<std::mutex> hold(mutex_);
  std::vector<std::string> lines;  // newest first, as the list keeps them
  for (const BlockHeader* header = made_; header != nullptr; header = header->nextMade) {
    if (header->seal != sealOf(header, kLiveSeal)) continue;
    char line[160];
    std::snprintf(line, sizeof line, ": block %p size %d flags %d (allocation #%u)\n",
                  static_cast<const void*>(header + 1), header->size, header->flags,
                  header->serial);
    lines.push_back("pool " + name_ + line);
  }
  std::string text;
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) text += *line;
  return text;
}

void CountedPool::checkGuards() {
  std::lock_guard<std::mutex> hold(mutex_);
  checkGuardsLocked();
}

void CountedPool::checkGuardsLocked() {
  for (BlockHeader* header = made_; header != nullptr; header = header->nextMade) {
    if (header->seal != sealOf(header, kLiveSeal)) continue;
    if (const char* broken = brokenGuard(header)) {
      blockMisuse(header, broken);
      setGuards(header);  // found once, reported once
    }
  }
}

void CountedPool::blockMisuse(const BlockHeader* header, const char* finding) {
  char line[192];
  std::snprintf(line, sizeof line, "block %p size %d flags %d (allocation #%u): %s",
                static_cast<const void*>(header + 1), header->size, header->flags,
                header->serial, finding);
  recordMisuseLocked(line);
}

void CountedPool::recordMisuse(std::string line) {
  std::lock_guard<std::mutex> hold(mutex_);
  recordMisuseLocked(std::move(line));
}

void CountedPool::recordMisuseLocked(std::string line) {
  misuse_.push_back("pool " + name_ + ": " + line);
}

void CountedPool::releaseMisuse(const void* block, int32_t size, int32_t flags,
                                const char* finding) {
  char call[256];
  std::snprintf(call, sizeof call, "release of block %p with size %d flags %d: %s", block, size,
                flags, finding);
  recordMisuseLocked(call);
}

void* CountedPool::allocate(int32_t size, int32_t flags) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (size < 0) {
    recordMisuseLocked("allocation of negative size " + std::to_string(size) + " flags " +
                 std::to_string(flags));
    return nullptr;
  }
  if (plan_ != nullptr && (plan_->nextShouldFail() || plan_->refusesSize(size))) return nullptr;
  SizeClass sizeClass = sizeClassOf(size);
  BlockHeader* header = freeByClass_[sizeClass.index];
  if (header != nullptr) {
    unpoison(userOf(header), sizeof(BlockHeader*));
    freeByClass_[sizeClass.index] = nextFreeOf(header);
    if (header->pool != this || header->seal != sealOf(header, kReleasedSeal))
      poolFailure(name_, "a released block's header was overwritten");
  } else {
    size_t bytes = sizeof(BlockHeader) + sizeClass.capacity + kGuardAfter;
    header = static_cast<BlockHeader*>(allocateAligned(alignof(BlockHeader), bytes));
    if (header == nullptr) return nullptr;
    header->pool = this;
    header->nextMade = made_;
    made_ = header;
    heldBytes_ += static_cast<int64_t>(bytes);
  }
  ++allocations_;
  header->seal = sealOf(header, kLiveSeal);
  header->serial = static_cast<uint32_t>(allocations_);
  header->size = size;
  header->flags = flags;
  unsigned char* block = userOf(header);
  unpoison(header->guardBefore, sizeof header->guardBefore);
  unpoison(block, sizeClass.capacity + kGuardAfter);
  std::memset(block, (flags & kReleaseCleared) ? 0 : kUnwrittenByte, static_cast<size_t>(size));
  setGuards(header);
  // Everything past the block in one region: the sanitizer keeps one
  // addressable prefix per 8 bytes, so a region starting inside the guard's
  // last 8 bytes would leave its first bytes open.
  poison(block + size, sizeClass.capacity + kGuardAfter - static_cast<size_t>(size));
  ++liveBlocks_;
  liveBytes_ += size;
  if (liveBytes_ > peakBytes_) peakBytes_ = liveBytes_;
  return block;
}

void CountedPool::release(void* block, int32_t size, int32_t flags) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (block == nullptr) return releaseMisuse(block, size, flags, "null block");
  auto* header = const_cast<BlockHeader*>(headerBefore(block));
  bool ours = header != nullptr && header->pool == this;
  if (ours && header->seal == sealOf(header, kReleasedSeal))
    return releaseMisuse(block, size, flags, "block already released");
  if (!ours && header != nullptr &&
      (header->seal == sealOf(header, kLiveSeal) || header->seal == sealOf(header, kReleasedSeal))) {
    std::string finding = "block not from this pool (a block of pool " + header->pool->name() + ")";
    return releaseMisuse(block, size, flags, finding.c_str());
  }
  if (!ours || header->seal != sealOf(header, kLiveSeal))
    return releaseMisuse(block, size, flags, "block not from this pool");
  bool cleared = (header->flags & kReleaseCleared) != 0;
  bool sizeRight = size == header->size || (cleared && size == kReleaseAnySize);
  bool flagsRight = flags == (cleared ? kReleaseCleared : kReleasePlain);
  if (!sizeRight || !flagsRight) {
    char finding[96];
    std::snprintf(finding, sizeof finding, "allocated with size %d flags %d (allocation #%u)",
                  header->size, header->flags, header->serial);
    releaseMisuse(block, size, flags, finding);
  }
  if (const char* broken = brokenGuard(header)) blockMisuse(header, broken);
  SizeClass sizeClass = sizeClassOf(header->size);
  header->seal = sealOf(header, kReleasedSeal);
  --liveBlocks_;
  liveBytes_ -= header->size;
  ++releases_;
  unpoison(block, sizeof(BlockHeader*));
  std::memcpy(block, &freeByClass_[sizeClass.index], sizeof(BlockHeader*));
  freeByClass_[sizeClass.index] = header;
  poison(block, sizeClass.capacity);
}

}  // namespace qor::host
