/*
 * Checks the rules of the counting allocator the host's memory comes from. A pool counts its
 * blocks and bytes, remembers each block's size and flags, and answers a wrong release with a
 * recorded line of text instead of stopping. Writes just outside a block are found by guard bytes
 * when the block is released, when a check is asked for, or when the pool ends; in builds with the
 * address sanitizer the write itself stops the program. An allocation plan, which several pools
 * can share, makes chosen attempts fail or limits the block size.
 */
#include "host/kernel/counted_pool.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace qor::host {
namespace {

// True for a size of 0, since there is no byte to look at.
bool allZero(const void* block, size_t size) {
  auto* bytes = static_cast<const unsigned char*>(block);
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

class CountedPoolTest : public ::testing::Test {
 protected:
  // Declared before the pool, which keeps its address, so it is also destroyed after it.
  AllocationPlan plan_;
  CountedPool pool_{"test", &plan_};
};

// The bytes counted are those asked for, without rounding or headers: 10 + 32 + 0 gives 42. A
// zero-size block adds nothing to the bytes but counts as a block, so after a and b are gone one
// block with 0 bytes is left.
TEST_F(CountedPoolTest, CountsBlocksBytesAllocationsAndReleases) {
  void* a = pool_.allocate(10, kPoolPlain);
  void* b = pool_.allocate(32, kPoolCleared);
  void* c = pool_.allocate(0, kPoolCleared);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr);  // a zero-size block is still a block
  EXPECT_NE(a, c);
  EXPECT_EQ(pool_.liveBlocks(), 3);
  EXPECT_EQ(pool_.liveBytes(), 42);
  EXPECT_EQ(pool_.allocations(), 3);
  EXPECT_TRUE(pool_.owns(b));
  EXPECT_EQ(pool_.blockSize(a), 10);
  EXPECT_EQ(pool_.blockFlags(a), kPoolPlain);
  EXPECT_EQ(pool_.blockSize(b), 32);

  pool_.release(a, 10, kReleasePlain);
  pool_.release(b, kReleaseAnySize, kReleaseCleared);
  EXPECT_EQ(pool_.liveBlocks(), 1);
  EXPECT_EQ(pool_.liveBytes(), 0);
  EXPECT_EQ(pool_.releases(), 2);
  EXPECT_FALSE(pool_.owns(a));
  // A released block is unknown again, and -1 stands for that because 0 is a valid size.
  EXPECT_EQ(pool_.blockSize(a), -1);
  EXPECT_EQ(pool_.blockFlags(a), -1);
  pool_.release(c, 0, kReleaseCleared);
  EXPECT_EQ(pool_.liveBlocks(), 0);
  EXPECT_TRUE(pool_.misuse().empty());
}

TEST_F(CountedPoolTest, ClearedBlocksAreZeroFilledAndPlainOnesAreNot) {
  // Dirty the heap first so a zero-filled block is not zero by luck.
  for (int i = 0; i < 4; ++i) {
    void* dirty = pool_.allocate(256, kPoolPlain);
    std::memset(dirty, 0x5A, 256);
    pool_.release(dirty, 256, kReleasePlain);
  }
  void* cleared = pool_.allocate(256, kPoolCleared);
  void* plain = pool_.allocate(256, kPoolPlain);
  EXPECT_TRUE(allZero(cleared, 256));
  // A plain block gets a fill that is not zero, so code that forgets to initialize it cannot pass
  // by reading zeros.
  EXPECT_FALSE(allZero(plain, 256)) << "plain blocks are filled so that unwritten reads show";
  pool_.release(cleared, kReleaseAnySize, kReleaseCleared);
  pool_.release(plain, 256, kReleasePlain);
}

TEST_F(CountedPoolTest, ReachesTheAllocatorThroughTheMemoryPoolView) {
  MemoryPool* view = pool_.pool();
  // The view is what pool users are handed; from() leads back from it to the same pool object, so
  // both ways of allocating share one set of counts.
  EXPECT_EQ(CountedPool::from(view), &pool_);
  void* block = poolAllocate(view, 24, kPoolCleared);
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(pool_.owns(block));
  poolReleaseCleared(view, block);
  EXPECT_EQ(pool_.liveBlocks(), 0);
  EXPECT_TRUE(pool_.misuse().empty());
}

struct ReleaseCase {
  const char* name;
  int32_t allocateFlags;
  int32_t sizeDelta;  // added to the block's size; kAnySize: pass -1
  int32_t releaseFlags;
  bool misuse;
};
// Stands apart from the small differences the cases use, so it cannot be mistaken for one of them.
constexpr int32_t kAnySize = 1000;
void PrintTo(const ReleaseCase& c, std::ostream* out) { *out << c.name; }

class ReleaseRuleTest : public ::testing::TestWithParam<ReleaseCase> {};

// A release with the wrong size or flags is recorded, yet the block goes back all the same. The
// count of live blocks is therefore 0 in the misuse cases too.
TEST_P(ReleaseRuleTest, ChecksSizeAndFlagsAndAlwaysReleasesAKnownBlock) {
  const ReleaseCase& c = GetParam();
  AllocationPlan plan;
  CountedPool pool("rules", &plan);
  void* block = pool.allocate(16, c.allocateFlags);
  ASSERT_NE(block, nullptr);
  // With 16 bytes allocated, a difference of 1 passes 17 and one of -1 passes 15.
  int32_t size = c.sizeDelta == kAnySize ? kReleaseAnySize : 16 + c.sizeDelta;
  pool.release(block, size, c.releaseFlags);
  EXPECT_EQ(pool.liveBlocks(), 0);
  EXPECT_EQ(pool.releases(), 1);
  ASSERT_EQ(pool.misuse().size(), c.misuse ? 1u : 0u);
  if (c.misuse) {
    const std::string line = pool.misuse()[0];
    EXPECT_NE(line.find("pool rules"), std::string::npos) << line;
    // The line has to carry both sides, what the release said and how the block was allocated, so
    // that the mistake can be traced from the text.
    EXPECT_NE(line.find("size " + std::to_string(size)), std::string::npos) << line;
    EXPECT_NE(line.find("flags " + std::to_string(c.releaseFlags)), std::string::npos) << line;
    EXPECT_NE(line.find("allocated with size 16 flags " + std::to_string(c.allocateFlags)),
              std::string::npos)
        << line;
  }
}

// Together the rows give the rule: a cleared block needs flag 4 and takes its exact size or any
// size, while a plain block needs its exact size and no flag 4.
INSTANTIATE_TEST_SUITE_P(
    Rules, ReleaseRuleTest,
    ::testing::Values(ReleaseCase{"ClearedAnySize", kPoolCleared, kAnySize, 4, false},
                      ReleaseCase{"ClearedExactSize", kPoolCleared, 0, 4, false},
                      ReleaseCase{"ClearedWithoutFlag4", kPoolCleared, kAnySize, 0, true},
                      ReleaseCase{"ClearedWrongSize", kPoolCleared, 1, 4, true},
                      ReleaseCase{"PlainExact", kPoolPlain, 0, 0, false},
                      ReleaseCase{"PlainAnySize", kPoolPlain, kAnySize, 0, true},
                      ReleaseCase{"PlainWithFlag4", kPoolPlain, 0, 4, true},
                      ReleaseCase{"PlainShortSize", kPoolPlain, -1, 0, true}),
    [](const ::testing::TestParamInfo<ReleaseCase>& named) { return named.param.name; });

// Three releases that have no live block to act on: a repeated one, an address from the stack and
// a null. Each adds its own line in this order, and none counts as a release.
TEST_F(CountedPoolTest, RecordsBadReleasesWithoutTouchingTheBlock) {
  void* block = pool_.allocate(8, kPoolCleared);
  pool_.release(block, kReleaseAnySize, kReleaseCleared);
  pool_.release(block, kReleaseAnySize, kReleaseCleared);  // second release
  int local = 0;
  pool_.release(&local, 4, kReleasePlain);  // never from this pool
  pool_.release(nullptr, 4, kReleasePlain);
  ASSERT_EQ(pool_.misuse().size(), 3u);
  EXPECT_NE(pool_.misuse()[0].find("already released"), std::string::npos) << pool_.misuse()[0];
  EXPECT_NE(pool_.misuse()[1].find("not from this pool"), std::string::npos) << pool_.misuse()[1];
  EXPECT_NE(pool_.misuse()[2].find("null"), std::string::npos) << pool_.misuse()[2];
  for (const std::string& line : pool_.misuse()) {
    // Finding the prefix at position 0 means the line starts with the pool's name.
    EXPECT_EQ(line.rfind("pool test: ", 0), 0u) << line;
  }
  EXPECT_EQ(pool_.releases(), 1);
  EXPECT_EQ(local, 0);
}

// Treated as a caller's mistake: the result is null as for missing storage, but a line with the
// size is left behind.
TEST_F(CountedPoolTest, NegativeSizeGivesNullAndAMisuseLine) {
  EXPECT_EQ(pool_.allocate(-4, kPoolCleared), nullptr);
  ASSERT_EQ(pool_.misuse().size(), 1u);
  EXPECT_NE(pool_.misuse()[0].find("-4"), std::string::npos) << pool_.misuse()[0];
  EXPECT_EQ(pool_.liveBlocks(), 0);
}

// The listing shows the allocation flags as numbers, 2 for a plain block and 6 for a cleared one,
// and is empty once nothing is live.
TEST_F(CountedPoolTest, DescribesEveryLiveBlock) {
  void* a = pool_.allocate(12, kPoolPlain);
  void* b = pool_.allocate(40, kPoolCleared);
  std::string text = pool_.describeLiveBlocks();
  EXPECT_NE(text.find("pool test: block"), std::string::npos) << text;
  EXPECT_NE(text.find("size 12 flags 2"), std::string::npos) << text;
  EXPECT_NE(text.find("size 40 flags 6"), std::string::npos) << text;
  pool_.release(a, 12, kReleasePlain);
  pool_.release(b, kReleaseAnySize, kReleaseCleared);
  EXPECT_EQ(pool_.describeLiveBlocks(), "");
}

// The pool that was wrongly asked names the real owner and leaves the block alone, so the owner
// can still release it properly afterwards.
TEST_F(CountedPoolTest, ABlockOfAnotherPoolIsNamedAndLeftToIt) {
  AllocationPlan plan;
  CountedPool other("other", &plan);
  void* block = other.allocate(24, kPoolPlain);
  pool_.release(block, 24, kReleasePlain);
  ASSERT_EQ(pool_.misuse().size(), 1u);
  EXPECT_NE(pool_.misuse()[0].find("not from this pool (a block of pool other)"),
            std::string::npos)
      << pool_.misuse()[0];
  EXPECT_TRUE(other.owns(block));
  EXPECT_FALSE(pool_.owns(block));
  EXPECT_EQ(CountedPool::holderOf(block), &other);
  other.release(block, 24, kReleasePlain);
  EXPECT_EQ(CountedPool::holderOf(block), nullptr);
  EXPECT_TRUE(other.misuse().empty());
}

// Small and very large blocks alike must still be recognized after their release. Five sizes give
// five good releases and five misuse lines.
TEST_F(CountedPoolTest, ADoubleReleaseIsFoundForBlocksOfEverySize) {
  for (int32_t size : {0, 16, 1000, 70000, 3000000}) {
    void* block = pool_.allocate(size, kPoolPlain);
    ASSERT_NE(block, nullptr);
    pool_.release(block, size, kReleasePlain);
    pool_.release(block, size, kReleasePlain);
    ASSERT_FALSE(pool_.misuse().empty());
    EXPECT_NE(pool_.misuse().back().find("already released"), std::string::npos)
        << pool_.misuse().back();
  }
  EXPECT_EQ(pool_.misuse().size(), 5u);
  EXPECT_EQ(pool_.releases(), 5);
  EXPECT_EQ(pool_.liveBlocks(), 0);
}

// Sizes around the edges of the size classes: every block is aligned for any
// value, writable to its last byte, filled as asked, and known by its size.
TEST_F(CountedPoolTest, BlocksOfEverySizeClassEdgeAreAlignedAndWhole) {
  const int32_t sizes[] = {0, 1, 15, 16, 17, 1023, 1024, 1025, 2048, 2049, 65536, 1 << 20};
  std::vector<void*> blocks;
  int64_t bytes = 0;
  for (int32_t size : sizes) {
    // The plain block of a size is stored before the cleared one; the release loop below relies on
    // that order.
    for (int32_t flags : {kPoolPlain, kPoolCleared}) {
      auto* block = static_cast<unsigned char*>(pool_.allocate(size, flags));
      ASSERT_NE(block, nullptr) << size;
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t), 0u) << size;
      if (flags == kPoolCleared) {
        EXPECT_TRUE(allZero(block, static_cast<size_t>(size))) << size;
      } else if (size > 0) {
        // The last byte shows that the fill reaches the end of the block. A zero-size block has no
        // such byte and is left out.
        EXPECT_EQ(block[size - 1], 0xCB) << size;
      }
      // Overwrites the whole block while its neighbours are live, so blocks that overlapped would
      // damage each other's guards and be reported at release.
      if (size > 0) std::memset(block, 0x11, static_cast<size_t>(size));
      EXPECT_EQ(pool_.blockSize(block), size);
      EXPECT_EQ(pool_.blockFlags(block), flags);
      blocks.push_back(block);
      bytes += size;
    }
  }
  EXPECT_EQ(pool_.liveBytes(), bytes);
  EXPECT_EQ(pool_.peakBytes(), bytes);
  size_t at = 0;
  for (int32_t size : sizes) {
    pool_.release(blocks[at++], size, kReleasePlain);
    pool_.release(blocks[at++], kReleaseAnySize, kReleaseCleared);
  }
  EXPECT_EQ(pool_.liveBlocks(), 0);
  EXPECT_EQ(pool_.liveBytes(), 0);
  EXPECT_EQ(pool_.peakBytes(), bytes) << "the peak stays until reset";
  pool_.resetPeak();
  // Nothing is live at this point, so the new peak starts from 0.
  EXPECT_EQ(pool_.peakBytes(), 0);
  EXPECT_TRUE(pool_.misuse().empty());
}

// A released block is reused for a request of its size class with the new size and flags. It has
// to be cleared again, because its storage still held the plain block's bytes.
TEST_F(CountedPoolTest, ReleasedBlocksAreHandedOutAgainForTheirSizeClass) {
  void* first = pool_.allocate(40, kPoolPlain);
  pool_.release(first, 40, kReleasePlain);
  int64_t held = pool_.heldBytes();
  void* again = pool_.allocate(36, kPoolCleared);  // same 48-byte class
  EXPECT_EQ(again, first);
  EXPECT_EQ(pool_.heldBytes(), held) << "no new storage for a reused block";
  EXPECT_TRUE(allZero(again, 36));
  EXPECT_EQ(pool_.blockSize(again), 36);
  // Reuse counts as an allocation like any other, though the storage held has not grown.
  EXPECT_EQ(pool_.allocations(), 2);
  pool_.release(again, kReleaseAnySize, kReleaseCleared);
  EXPECT_TRUE(pool_.misuse().empty());
}

TEST_F(CountedPoolTest, LeakListingCountsOnlyLiveBlocksInAllocationOrder) {
  void* kept1 = pool_.allocate(12, kPoolPlain);
  void* gone = pool_.allocate(20, kPoolPlain);
  void* kept2 = pool_.allocate(40, kPoolCleared);
  pool_.release(gone, 20, kReleasePlain);
  EXPECT_EQ(pool_.liveBlocks(), 2);
  std::string text = pool_.describeLiveBlocks();
  // Numbers follow the order of allocation and are not given out again: the released block was #2,
  // so the third one stays #3.
  size_t first = text.find("size 12 flags 2 (allocation #1)");
  size_t second = text.find("size 40 flags 6 (allocation #3)");
  EXPECT_NE(first, std::string::npos) << text;
  EXPECT_NE(second, std::string::npos) << text;
  EXPECT_LT(first, second) << text;
  EXPECT_EQ(text.find("size 20"), std::string::npos) << text;
  pool_.release(kept1, 12, kReleasePlain);
  pool_.release(kept2, kReleaseAnySize, kReleaseCleared);
}

// The offset of 32 is as well aligned as a real block, so alignment alone cannot rule it out; the
// pool has to notice that no block starts there.
TEST_F(CountedPoolTest, MisalignedAndInteriorAddressesAreNotBlocks) {
  auto* block = static_cast<unsigned char*>(pool_.allocate(64, kPoolPlain));
  EXPECT_FALSE(pool_.owns(block + 1));
  EXPECT_FALSE(pool_.owns(block + 32));
  EXPECT_EQ(pool_.blockSize(block + 32), -1);
  EXPECT_EQ(CountedPool::holderOf(block + 32), nullptr);
  pool_.release(block + 32, 32, kReleasePlain);
  ASSERT_EQ(pool_.misuse().size(), 1u);
  EXPECT_NE(pool_.misuse()[0].find("not from this pool"), std::string::npos);
  // The rejected release took nothing away from the block that contains the address.
  EXPECT_EQ(pool_.liveBlocks(), 1);
  pool_.release(block, 64, kReleasePlain);
}

// A write just outside a block, and what the pool makes of it.
struct StrayWrite {
  const char* name;
  int32_t size;    // of the block written past
  int32_t offset;  // from the block's start; negative: before it
  const char* finding;
};

// The offsets mark out the guarded range. For a block of 10 bytes, -16 and 25 are the sixteenth
// bytes before and after it, since the first byte past the end is at 10. A block of 16 has no
// padding behind it, and one of size 0 is past its end from the first byte.
const StrayWrite kStrayWrites[] = {
    {"justBefore", 10, -1, "bytes before the block were written"},
    {"farthestBefore", 10, -16, "bytes before the block were written"},
    {"justPastTheEnd", 10, 10, "bytes past the block's end were written"},
    {"farthestPastTheEnd", 10, 25, "bytes past the block's end were written"},
    {"pastAFullSizeClass", 16, 16, "bytes past the block's end were written"},
    {"pastAnEmptyBlock", 0, 0, "bytes past the block's end were written"},
    {"pastALargeBlock", 70000, 70000, "bytes past the block's end were written"},
};

class BlockGuardTest : public CountedPoolTest, public ::testing::WithParamInterface<StrayWrite> {
 protected:
  // The block of the case with the stray write made; under the address
  // sanitizer the write itself must stop the program, and the block comes
  // back untouched.
  unsigned char* plantedBlock() {
    const StrayWrite& w = GetParam();
    auto* block = static_cast<unsigned char*>(pool_.allocate(w.size, kPoolPlain));
    // Volatile keeps the compiler from dropping a write whose value is never read.
    volatile unsigned char* stray = block + w.offset;
    if (!kPoolGuardsChecked) {
      // The death test runs its statement in a child process, so the block in this process stays
      // as it was.
      EXPECT_DEATH(*stray = 0x55, "AddressSanitizer");
      return block;
    }
    *stray = 0x55;
    return block;
  }
  // Without guard checks no line may appear at all; with them there is exactly one, naming the
  // side written to, the size and the allocation number.
  void expectFinding() {
    if (!kPoolGuardsChecked) {
      EXPECT_TRUE(pool_.misuse().empty());
      return;
    }
    ASSERT_EQ(pool_.misuse().size(), 1u);
    const std::string line = pool_.misuse()[0];
    EXPECT_NE(line.find(GetParam().finding), std::string::npos) << line;
    EXPECT_NE(line.find("size " + std::to_string(GetParam().size)), std::string::npos) << line;
    EXPECT_NE(line.find("(allocation #1)"), std::string::npos) << line;
  }
};

TEST_P(BlockGuardTest, IsFoundWhenTheBlockIsReleased) {
  unsigned char* block = plantedBlock();
  EXPECT_TRUE(pool_.misuse().empty()) << "nothing is checked before the release";
  pool_.release(block, GetParam().size, kReleasePlain);
  expectFinding();
  EXPECT_EQ(pool_.liveBlocks(), 0) << "the block is released all the same";
  // The block, handed out again, is whole.
  void* again = pool_.allocate(GetParam().size, kPoolPlain);
  EXPECT_EQ(again, block);
  pool_.release(again, GetParam().size, kReleasePlain);
  // No second line: the reused block had its guards set anew, so the old damage is not reported
  // against its new holder.
  EXPECT_EQ(pool_.misuse().size(), kPoolGuardsChecked ? 1u : 0u);
}

// The first check reports the damage; the second check and the release find the same block and
// stay silent.
TEST_P(BlockGuardTest, IsFoundOnceInALiveBlockByACheck) {
  unsigned char* block = plantedBlock();
  pool_.checkGuards();
  pool_.checkGuards();
  expectFinding();
  pool_.release(block, GetParam().size, kReleasePlain);
  EXPECT_EQ(pool_.misuse().size(), kPoolGuardsChecked ? 1u : 0u) << "reported once";
}

INSTANTIATE_TEST_SUITE_P(Writes, BlockGuardTest, ::testing::ValuesIn(kStrayWrites),
                         [](const auto& test) { return std::string(test.param.name); });

// The pool's list of misuse ends with the pool, so what its destructor finds goes to stderr. The
// capture therefore has to begin before the scope and be read after it.
TEST_F(CountedPoolTest, AWritePastABlockStillLiveAtThePoolsEndIsPrinted) {
  if (!kPoolGuardsChecked) GTEST_SKIP() << "the address sanitizer stops such a write itself";
  ::testing::internal::CaptureStderr();
  {
    CountedPool pool("ending", nullptr);
    auto* block = static_cast<unsigned char*>(pool.allocate(24, kPoolCleared));
    // The first byte past the 24 asked for.
    block[24] = 1;
  }
  std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(printed.find("pool ending: block"), std::string::npos) << printed;
  EXPECT_NE(printed.find("size 24 flags 6 (allocation #1): bytes past the block's end"),
            std::string::npos)
      << printed;
}

using CountedPoolDeathTest = CountedPoolTest;

// A damaged header on the free list cannot be trusted for reuse, so the next allocation stops the
// program instead of recording a line.
TEST_F(CountedPoolDeathTest, AnOverwrittenReleasedHeaderStopsTheHost) {
  auto* block = static_cast<unsigned char*>(pool_.allocate(32, kPoolPlain));
  pool_.release(block, 32, kReleasePlain);
  // A stray write over the header (48 bytes before the block) of a block on
  // the free list: its first fields, the seal among them.
  EXPECT_DEATH(
      {
        std::memset(block - 48, 0, 24);
        pool_.allocate(32, kPoolPlain);
      },
      "header was overwritten");
}

// Two pools share one plan, so the nth attempt counts across both.
class SharedPlanTest : public ::testing::Test {
 protected:
  // Remembers each block with the pool it came from, because TearDown must return it to that same
  // pool. Failed attempts leave nothing to return.
  void* take(CountedPool& pool) {
    void* block = pool.allocate(8, kPoolCleared);
    if (block != nullptr) taken_.push_back({&pool, block});
    return block;
  }
  void TearDown() override {
    for (auto& [pool, block] : taken_) pool->release(block, kReleaseAnySize, kReleaseCleared);
  }
  // Comes before the pools, which keep its address, and so outlives them.
  AllocationPlan plan_;
  CountedPool first_{"first", &plan_};
  CountedPool second_{"second", &plan_};
  std::vector<std::pair<CountedPool*, void*>> taken_;
};

// The attempts run first, second, first, so the third one fails although it is only the second in
// its own pool. The plan counts all 5 attempts, while the pools count just the 4 that gave a
// block.
TEST_F(SharedPlanTest, FailNthFailsOnlyTheNthAttemptAcrossPools) {
  plan_.failNth(3);
  EXPECT_NE(take(first_), nullptr);
  EXPECT_NE(take(second_), nullptr);
  EXPECT_EQ(plan_.injected(), 0);
  EXPECT_EQ(take(first_), nullptr);
  EXPECT_EQ(plan_.injected(), 1);
  EXPECT_NE(take(second_), nullptr);
  EXPECT_NE(take(first_), nullptr);
  EXPECT_EQ(plan_.attempts(), 5);
  EXPECT_EQ(plan_.injected(), 1);
  EXPECT_EQ(first_.allocations() + second_.allocations(), 4);
}

// Attempts 2, 3 and 4 fail, which makes 3 injected failures. Clearing sets both counters to 0 and
// lets allocations through again.
TEST_F(SharedPlanTest, FailFromFailsEveryLaterAttemptUntilCleared) {
  plan_.failFrom(2);
  EXPECT_NE(take(second_), nullptr);
  EXPECT_EQ(take(first_), nullptr);
  EXPECT_EQ(take(second_), nullptr);
  EXPECT_EQ(take(first_), nullptr);
  EXPECT_EQ(plan_.injected(), 3);
  plan_.clear();
  EXPECT_EQ(plan_.attempts(), 0);
  EXPECT_EQ(plan_.injected(), 0);
  EXPECT_NE(take(first_), nullptr);
  EXPECT_NE(take(second_), nullptr);
}

// Setting a failure restarts the count: after two attempts, failNth(1) means the very next one and
// not one already past.
TEST_F(SharedPlanTest, ANewPlanCountsFromItsOwnStart) {
  EXPECT_NE(take(first_), nullptr);
  EXPECT_NE(take(first_), nullptr);
  plan_.failNth(1);
  EXPECT_EQ(plan_.attempts(), 0);
  EXPECT_EQ(take(second_), nullptr);
  EXPECT_NE(take(second_), nullptr);
}

// The bound is inclusive, so 64 passes and 65 is refused. It is kept apart from planned failures:
// refusals are neither counted as injected nor recorded as misuse, and clear() does not lift it.
TEST_F(SharedPlanTest, ALargestBlockRefusesOnlyLargerBlocksInEveryPoolAndOutlivesClear) {
  plan_.setLargestBlock(64);
  void* atTheBound = first_.allocate(64, 0);
  ASSERT_NE(atTheBound, nullptr);
  EXPECT_EQ(second_.allocate(65, kPoolCleared), nullptr);
  EXPECT_EQ(first_.allocate(1 << 20, 0), nullptr);
  EXPECT_EQ(plan_.injected(), 0);  // a bound, not a planned failure
  plan_.clear();
  EXPECT_EQ(first_.allocate(65, 0), nullptr);
  EXPECT_EQ(first_.liveBlocks() + second_.liveBlocks(), 1);
  EXPECT_TRUE(first_.misuse().empty());
  EXPECT_TRUE(second_.misuse().empty());
  first_.release(atTheBound, 64, 0);
  // Setting 0 removes the bound, after which a block of a megabyte goes through again.
  plan_.setLargestBlock(0);
  EXPECT_NE(take(second_), nullptr);
  void* large = first_.allocate(1 << 20, 0);
  ASSERT_NE(large, nullptr);
  first_.release(large, 1 << 20, 0);
}

// Code that holds only the owner word must reach the same pool whose counts the owner reports.
TEST(HostOwnerTest, OwnerWordIsItsPool) {
  AllocationPlan plan;
  HostOwner owner("owner", &plan);
  EXPECT_EQ(owner.owner()->pool, owner.pool().pool());
  EXPECT_EQ(owner.pool().name(), "owner");
}

}  // namespace
}  // namespace qor::host
