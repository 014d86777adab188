/*
 * Drives the host's kernel calls and checks both what they answer and what the host notes about
 * them. The kernel functions take no host argument: they reach the one live host of the process,
 * which here is nearly always the fixture's host_. A call marks its vector used, is logged, and
 * may be answered by a failure plan before its entry does any work. The lock and thread tests play
 * several threads by changing the host's current thread id, while the yielding test runs a real
 * second thread under the run token. The closing tests put a whole DataSet life through the host
 * with recording off and then on.
 */
#include "host/host.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

#include "1_host/call_context.h"
#include "1_host/host_vectors.h"
#include "4_binding/method_catalog.h"
#include "host/contexts/component_references.h"
#include "host/modules/sibling_modules.h"
#include "tests/support/dataset_fixture.h"
#include "tests/support/failure_sweeps.h"
#include "tests/support/host_fixture.h"

namespace qor::host {
namespace {

using KernelTest = test::HostFixture;

// Converts through the kernel slot, so each use adds one conversion call to the log. The output
// starts as question marks, which makes any byte the entry fails to write show up in the result.
// The check is an EXPECT because gtest's ASSERT macros need a function that returns void.
std::string convert(const std::string& text) {
  std::string out(text.size(), '?');
  EXPECT_EQ(kernel::convertCharacters(text.data(), static_cast<int32_t>(text.size()), out.data()),
            0);
  return out;
}

// Block and records --------------------------------------------------------

TEST_F(KernelTest, BlockPointsAtTheHostsRecords) {
  HostBlock* block = host_.hostBlock();
  EXPECT_EQ(boundHostBlock(), block);
  ASSERT_NE(block->vectorList, nullptr);
  ASSERT_NE(block->useFlags, nullptr);
  EXPECT_NE(block->vectorList[kKernelVector], nullptr);
  EXPECT_EQ(block->vectorList[77], nullptr) << "a vector nobody installed stays null";
  EXPECT_EQ(block->lockNodeFreeList, nullptr);
  EXPECT_EQ(block->preferredThreadCell, nullptr);
  ASSERT_NE(block->fallbackThreadCell, nullptr);
  EXPECT_EQ(block->traceSettings->traceSwitch, 0);
  // The block pointer was taken before this change, so seeing the switch turn to 1 through it
  // proves that the setter writes the very record the block points at.
  host_.setTraceSwitch(true);
  EXPECT_EQ(block->traceSettings->traceSwitch, 1);
  EXPECT_EQ(&Host::current(), &host_);
  EXPECT_TRUE(Host::hasCurrent());
}

// Compares bytes because a NaN never equals itself. In little-endian order the top two bytes, 0xFF
// 0xFF, set the sign, the whole exponent and the first mantissa bits, which makes the value a NaN.
// Byte 5 carries the tag: '.' is 0x2E and its complement is 0xD1.
TEST_F(KernelTest, StandardMissingValueIsTheDotMissingValue) {
  double value = host_.hostBlock()->standardValues->standardMissingValue;
  EXPECT_TRUE(std::isnan(value));
  unsigned char bytes[8];
  std::memcpy(bytes, &value, 8);
  const unsigned char expected[8] = {0, 0, 0, 0, 0, 0xD1, 0xFF, 0xFF};
  EXPECT_EQ(std::memcmp(bytes, expected, 8), 0);
  EXPECT_EQ(bytes[5], static_cast<unsigned char>(~'.'));
  host_.setStandardMissingValue(-1.5);
  EXPECT_EQ(host_.hostBlock()->standardValues->standardMissingValue, -1.5);
}

TEST_F(KernelTest, ThreadCellsGiveTheCurrentThreadId) {
  host_.setThreadId(41);
  EXPECT_EQ(currentThreadId(), 41u);  // through the fallback cell
  // With a preferred cell in place, setting the id must reach both cells. That is why dropping the
  // preferred cell further down still leaves 42 to be read through the fallback.
  host_.usePreferredThreadCell(true);
  ASSERT_NE(host_.hostBlock()->preferredThreadCell, nullptr);
  host_.setThreadId(42);
  EXPECT_EQ(*host_.hostBlock()->preferredThreadCell, 42u);
  EXPECT_EQ(*host_.hostBlock()->fallbackThreadCell, 42u);
  EXPECT_EQ(currentThreadId(), 42u);
  host_.usePreferredThreadCell(false);
  EXPECT_EQ(host_.hostBlock()->preferredThreadCell, nullptr);
  EXPECT_EQ(currentThreadId(), 42u);
}

// Vector calls, use flags, call log, failure plan ----------------------------

TEST_F(KernelTest, CallHostMarksTheVectorUsedAndLogsTheCall) {
  EXPECT_EQ(host_.useFlag(kKernelVector), 0);
  convert("ab");
  EXPECT_EQ(host_.useFlag(kKernelVector), 1);
  EXPECT_EQ(host_.hostBlock()->useFlags[kKernelVector], 1);
  EXPECT_EQ(host_.useFlag(kEngineVector), 0);
  host_.clearUseFlags();
  EXPECT_EQ(host_.useFlag(kKernelVector), 0);

  // The conversion of "ab" above is already in the log, so it is emptied before the exact sequence
  // is compared.
  host_.calls().clear();
  ThreadRecord record{};
  convert("x");
  kernel::threadRecord(1, &record);
  convert("y");
  const std::vector<HostCall> expected = {{kKernelVector, kKernelCharacterConversion},
                                          {kKernelVector, kKernelThreadRecord},
                                          {kKernelVector, kKernelCharacterConversion}};
  EXPECT_EQ(host_.calls().calls(), expected);
  EXPECT_EQ(host_.calls().count(kKernelVector, kKernelCharacterConversion), 2);
  EXPECT_EQ(host_.calls().countVector(kKernelVector), 3);
  EXPECT_EQ(host_.calls().countVector(kEngineVector), 0);
}

// The plan counts calls of its own slot: the first passes, the second gets the code, and the third
// passes again because the plan is spent after one hit.
TEST_F(KernelTest, SlotFailurePlanAnswersTheNthCallOnce) {
  constexpr int32_t kCode = 0x7777;
  host_.slotFailures().failNth(kKernelVector, kKernelCharacterConversion, 2, kCode);
  char out[2] = {'-', '-'};
  EXPECT_EQ(kernel::convertCharacters("ab", 2, out), 0);
  // The first call has just written "ab" here. Putting the dashes back lets the check below tell
  // an untouched buffer from a converted one.
  out[0] = out[1] = '-';
  EXPECT_EQ(kernel::convertCharacters("ab", 2, out), kCode);
  EXPECT_EQ(out[0], '-') << "a failing entry answers before doing its work";
  EXPECT_EQ(host_.slotFailures().injected(), 1);
  EXPECT_EQ(kernel::convertCharacters("ab", 2, out), 0);
  EXPECT_EQ(host_.calls().count(kKernelVector, kKernelCharacterConversion), 3)
      << "failed calls are logged too";
}

// Unlike a plan for the nth call, this one goes on failing from the second call until it is
// cleared. The conversion in between succeeds, as it goes to another slot of the same vector.
TEST_F(KernelTest, SlotFailurePlanFromNthRepeatsAndOnlyHitsItsSlot) {
  constexpr int32_t kCode = 0x6666;
  host_.slotFailures().failFrom(kKernelVector, kKernelThreadRecord, 2, kCode);
  ThreadRecord record{};
  EXPECT_EQ(kernel::threadRecord(1, &record), 0);
  EXPECT_EQ(kernel::threadRecord(1, &record), kCode);
  EXPECT_EQ(kernel::threadRecord(1, &record), kCode);
  EXPECT_EQ(convert("q"), "q");
  host_.slotFailures().clear();
  EXPECT_EQ(kernel::threadRecord(1, &record), 0);
}

TEST_F(KernelTest, AServingHostKeepsNoRecordsYetStillHonoursAFailurePlan) {
  constexpr int32_t kCode = 0x5555;
  host_.recordCalls(false);
  EXPECT_FALSE(host_.recordingCalls());
  EXPECT_EQ(convert("ab"), "ab");
  EXPECT_TRUE(host_.calls().calls().empty());

  // A plan is watched for even while calls are not recorded.
  host_.slotFailures().failNth(kKernelVector, kKernelCharacterConversion, 2, kCode);
  // The count starts when the plan is set: the earlier conversion is not included, so the first
  // call here passes and the second fails.
  char out[2] = {'-', '-'};
  EXPECT_EQ(kernel::convertCharacters("ab", 2, out), 0);
  EXPECT_EQ(kernel::convertCharacters("ab", 2, out), kCode);
  EXPECT_EQ(host_.slotFailures().injected(), 1);
  EXPECT_TRUE(host_.calls().calls().empty());

  // Cleared, the plan costs nothing again and the calls run as asked.
  host_.slotFailures().clear();
  // Turning recording back on adds nothing for the calls made meanwhile, so the count below is 1.
  host_.recordCalls(true);
  EXPECT_EQ(kernel::convertCharacters("ab", 2, out), 0);
  EXPECT_EQ(host_.calls().count(kKernelVector, kKernelCharacterConversion), 1);
}

TEST_F(KernelTest, SetSlotInstallsAnEntryInAFreshVector) {
  // A static can be used in the lambda without a capture, and only a lambda without captures
  // converts to the plain function pointer a slot holds.
  static int seen = 0;
  auto entry = +[](uint32_t vector, uint32_t slot, int32_t value) -> int32_t {
    // The entry itself has to report to the host: this is where the call is logged and where a
    // planned failure comes back as a code to return at once.
    if (auto code = Host::current().enter(vector, slot)) return *code;
    seen = value;
    // Builds the answer from the two numbers passed ahead of the caller's argument: 77 * 1000 + 5
    // gives 77005, so a swapped or missing number would show.
    return static_cast<int32_t>(vector * 1000 + slot);
  };
  host_.setSlot(77, 5, reinterpret_cast<HostEntry>(entry));
  EXPECT_EQ(host_.slot(77, 5), reinterpret_cast<HostEntry>(entry));
  EXPECT_NE(host_.hostBlock()->vectorList[77], nullptr);
  EXPECT_EQ(callHost<int32_t>(77, 5, int32_t{9}), 77005);
  EXPECT_EQ(seen, 9);
  EXPECT_EQ(host_.calls().count(77, 5), 1);
}

using KernelDeathTest = KernelTest;

// EXPECT_DEATH runs its statement in a child process, so the abort leaves this test's host alone.
// The text is a pattern looked for in the child's error output.
TEST_F(KernelDeathTest, UnassignedSlotAbortsNamingVectorAndSlot) {
  EXPECT_DEATH(callHost<int32_t>(kKernelVector, 5u, int32_t{1}), "vector 0 slot 5 is not provided");
  EXPECT_DEATH(callHost<int32_t>(kKernelVector, kKernelSubmitWork), "vector 0 slot 176");
}

// The fixture's host_ is alive here, so merely constructing another one is enough to abort.
TEST_F(KernelDeathTest, SecondLiveHostAborts) {
  EXPECT_DEATH({ Host second; }, "two hosts");
}

// Trace ----------------------------------------------------------------------

TEST_F(KernelTest, TraceKeepsEveryFormattedLine) {
  // Issued before the switch is turned on and still expected among the lines: the host keeps a
  // trace line whatever the switch says.
  kernel::trace("open %s: %d columns, %.2f", "WORK.CARS", 7, 1.5);
  host_.setTraceSwitch(true);
  // Makes a line of 500 + 1 + 8 = 509 characters, which a short fixed formatting buffer would cut
  // off.
  std::string longText(500, 'x');
  kernel::trace("%s|%08X", longText.c_str(), 0xBEEFu);
  ASSERT_EQ(host_.traceLines().size(), 2u);
  EXPECT_EQ(host_.traceLines()[0], "open WORK.CARS: 7 columns, 1.50");
  EXPECT_EQ(host_.traceLines()[1], longText + "|0000BEEF");
  EXPECT_EQ(host_.calls().count(kKernelVector, kKernelTrace), 2);
  host_.clearTraceLines();
  EXPECT_TRUE(host_.traceLines().empty());
}

// Lock nodes and locks ---------------------------------------------------------

TEST_F(KernelTest, NewLockNodeIsZeroFilledAndContinuesTheFreeList) {
  LockNode* first = kernel::newLockNode();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->next, nullptr);
  EXPECT_EQ(first->self, nullptr);
  EXPECT_EQ(first->ownerThread, 0u);
  EXPECT_EQ(first->lock, nullptr);
  EXPECT_EQ(first->state, 0);
  EXPECT_EQ(first->held, 0);
  host_.hostBlock()->lockNodeFreeList = first;  // as the module's fast path would
  // The new node's next is the current list head, but the head itself does not move. Linking a
  // node into the list is left to the caller.
  LockNode* second = kernel::newLockNode();
  EXPECT_NE(second, first);
  EXPECT_EQ(second->next, first);
  EXPECT_EQ(host_.hostBlock()->lockNodeFreeList, first) << "slot 148 leaves the list alone";
  EXPECT_EQ(host_.lockNodesMade(), 2);
}

// Gives each test a free lock, with no owner node and status 0, and makes thread 7 the current
// one. The base SetUp runs before host_ is used.
class LockTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    lock_.eye = kFastLockEye;
    lock_.status = 0;
    host_.setThreadId(7);
  }
  ReferenceLock lock_{};
};

TEST_F(LockTest, FreeLockClaimsANodeFromTheFreeList) {
  LockNode* spare = host_.newLockNode();
  host_.hostBlock()->lockNodeFreeList = spare;
  // A nonzero status shows that a successful claim hands back this word, so a caller cannot take
  // every nonzero answer for a refusal.
  lock_.status = 5;
  EXPECT_EQ(kernel::takeLock(&lock_), 5) << "a claim answers the lock's status word";
  ASSERT_EQ(lock_.ownerNode, spare);
  EXPECT_EQ(host_.hostBlock()->lockNodeFreeList, nullptr);
  EXPECT_EQ(spare->self, spare);
  EXPECT_EQ(spare->ownerThread, 7u);
  EXPECT_EQ(spare->lock, &lock_);
  EXPECT_EQ(spare->state, 2);
  EXPECT_EQ(spare->held, 1);
  // The one node counted is the spare made above, so the claim took it from the list and made none
  // of its own.
  EXPECT_EQ(host_.lockNodesMade(), 1);
  EXPECT_EQ(kernel::releaseLock(&lock_), 0);
}

// Three takes need three releases. The first two only lower the level and leave the node with the
// lock; the third clears the owner and puts the node at the head of the free list.
TEST_F(LockTest, ReentryBySameThreadCountsLevelsUntilTheLastRelease) {
  EXPECT_EQ(kernel::takeLock(&lock_), 0);  // empty free list: a new node
  LockNode* node = lock_.ownerNode;
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(host_.lockNodesMade(), 1);
  EXPECT_EQ(kernel::takeLock(&lock_), kLockHeldRecursive);
  EXPECT_EQ(kernel::takeLock(&lock_), kLockHeldRecursive);
  EXPECT_EQ(kernel::releaseLock(&lock_), 0);
  EXPECT_EQ(kernel::releaseLock(&lock_), 0);
  EXPECT_EQ(lock_.ownerNode, node) << "still held at the first level";
  EXPECT_EQ(host_.hostBlock()->lockNodeFreeList, nullptr);
  EXPECT_EQ(kernel::releaseLock(&lock_), 0);
  EXPECT_EQ(lock_.ownerNode, nullptr);
  EXPECT_EQ(host_.hostBlock()->lockNodeFreeList, node);
  // The state stays 2 after the last release, so held is the field that tells a freed node from a
  // claimed one.
  EXPECT_EQ(node->state, 2);
  EXPECT_EQ(node->held, 0);
  // The next claim reuses the freed node.
  EXPECT_EQ(kernel::takeLock(&lock_), 0);
  EXPECT_EQ(lock_.ownerNode, node);
  EXPECT_EQ(host_.lockNodesMade(), 1);
  EXPECT_EQ(kernel::releaseLock(&lock_), 0);
}

TEST_F(LockTest, OtherThreadIsRefusedAndCannotRelease) {
  ASSERT_EQ(kernel::takeLock(&lock_), 0);
  LockNode* node = lock_.ownerNode;
  // Ownership goes by the host's current thread id, so changing it is enough to act as another
  // thread. The take is refused at once rather than waiting, and neither refusal changes the owner
  // or the level.
  host_.setThreadId(8);
  EXPECT_EQ(kernel::takeLock(&lock_), kHostLockHeldElsewhere);
  EXPECT_EQ(kernel::releaseLock(&lock_), kHostLockNotHeld);
  EXPECT_EQ(lock_.ownerNode, node);
  EXPECT_EQ(node->held, 1);
  host_.setThreadId(7);
  EXPECT_EQ(kernel::releaseLock(&lock_), 0);
  EXPECT_EQ(kernel::releaseLock(&lock_), kHostLockNotHeld) << "releasing a free lock";
}

// Module registry, thread records, character conversion ----------------------

TEST_F(KernelTest, FindModuleVectorByBlankPaddedName) {
  static const HostEntry table[2] = {};
  // Registered without padding but looked up below as an eight-character name filled with blanks,
  // so both forms must lead to the same table.
  host_.registerModule("QORX", table);
  const HostEntry* found = nullptr;
  EXPECT_EQ(kernel::findModuleVector(nullptr, &found, "QORX    "), 0);
  EXPECT_EQ(found, table);
  EXPECT_EQ(host_.findModule("QORX"), table);

  static const HostEntry other[1] = {};
  // A recognisable value in the out parameter shows that a failed lookup leaves it as it was,
  // instead of setting it to null.
  const HostEntry* untouched = other;
  found = untouched;
  EXPECT_NE(kernel::findModuleVector(nullptr, &found, "QORY    "), 0);
  EXPECT_EQ(found, untouched);
  EXPECT_EQ(host_.findModule("QORY"), nullptr);
}

TEST_F(KernelTest, ThreadRecordGivesTheConfiguredRecordOrRefuses) {
  host_.setThreadRecord(0x1234, {1, 2, 3});
  ThreadRecord record{};
  ASSERT_EQ(kernel::threadRecord(5, &record), 0);
  EXPECT_EQ(record.identifier, 0x1234u);
  ASSERT_EQ(record.length, 3);
  EXPECT_EQ(record.bytes[0], 1);
  EXPECT_EQ(record.bytes[2], 3);

  host_.setThreadRecordResult(0x55);
  // Filled with 99s so that a refusal which still wrote to the record would be noticed.
  ThreadRecord refused{99, nullptr, 99};
  EXPECT_EQ(kernel::threadRecord(5, &refused), 0x55);
  EXPECT_EQ(refused.identifier, 99u);
  EXPECT_EQ(refused.length, 99);
}

TEST_F(KernelTest, CharacterConversionIsIdentityUnlessMapped) {
  EXPECT_EQ(convert("Hello, 123"), "Hello, 123");
  host_.mapCharacter('l', 'L');
  // A byte above 0x7F is negative where char is signed, so this mapping also covers the upper half
  // of the character range.
  host_.mapCharacter('\xE9', 'e');
  EXPECT_EQ(convert("Hello"), "HeLLo");
  EXPECT_EQ(convert("caf\xE9"), "cafe");
  EXPECT_EQ(host_.convertCharacter('l'), 'L');
}

// Memory owners ----------------------------------------------------------------

// A host of its own (not the fixture's): this test leaves misuse on purpose.
TEST(KernelMemoryTest, OwnersShareThePlanAndSumIntoTheHostCounts) {
  // Only one host can be live at a time, which is why this is a plain TEST without the fixture.
  Host host;
  HostOwner& extra = host.makeOwner("extra");
  MemoryPool* callPool = host.callOwner().owner()->pool;
  MemoryPool* extraPool = extra.owner()->pool;
  void* a = poolAllocate(callPool, 8, kPoolCleared);
  void* b = poolAllocate(extraPool, 8, kPoolCleared);
  EXPECT_EQ(host.liveBlocks(), 2);
  EXPECT_EQ(host.poolHolding(b), &extra.pool());
  EXPECT_EQ(host.poolHolding(&host), nullptr);
  EXPECT_NE(host.describeLiveBlocks().find("pool extra"), std::string::npos);
  EXPECT_NE(host.describeLiveBlocks().find("pool call"), std::string::npos);

  // The plan counts allocations across all owners: the one from the call pool is the first and the
  // one from the extra pool the second, so the extra pool gets null although it has not failed or
  // been asked since the plan was set.
  host.allocationPlan().failNth(2);
  void* c = poolAllocate(callPool, 8, kPoolCleared);
  EXPECT_EQ(poolAllocate(extraPool, 8, kPoolCleared), nullptr);
  EXPECT_EQ(host.allocationPlan().injected(), 1);

  poolReleaseCleared(callPool, a);
  poolReleaseCleared(extraPool, b);
  poolReleaseCleared(callPool, c);
  EXPECT_EQ(host.liveBlocks(), 0);
  EXPECT_TRUE(host.poolMisuse().empty());
  poolRelease(extraPool, c, 8, 0);  // already gone, and never this pool's
  ASSERT_EQ(host.poolMisuse().size(), 1u);
  // rfind with position 0 can only match at the start, so this is a prefix test: the misuse is
  // reported under the pool that was asked to release, not the one that allocated the block.
  EXPECT_EQ(host.poolMisuse()[0].rfind("pool extra: ", 0), 0u) << host.poolMisuse()[0];
}

// The host-call sweep over a small operation made of two kernel calls.
TEST_F(KernelTest, HostCallSweepFailsEachRecordedCallInTurn) {
  constexpr int32_t kCode = 0x4321;
  std::vector<HostCall> failedCalls;
  std::vector<int32_t> results;
  int32_t result = 0;
  test::HostCallSweep sweep;
  sweep.code = kCode;
  // Each step runs only if the one before it succeeded, so a planned failure stays in result as
  // the final answer. Failing the first conversion, for example, skips both later calls and leaves
  // 0x4321.
  sweep.act = [&] {
    char out[1];
    ThreadRecord record{};
    kernel::trace("start");
    result = kernel::convertCharacters("a", 1, out);
    if (result == 0) result = kernel::threadRecord(1, &record);
    if (result == 0) result = kernel::convertCharacters("b", 1, out);
  };
  // Runs after each attempt and reads the result that act left behind. The live block count must
  // be back where it was, so a failed call may not leak memory.
  sweep.check = [&](const test::HostCallAttempt& attempt) {
    failedCalls.push_back(attempt.call);
    results.push_back(result);
    EXPECT_EQ(host_.liveBlocks(), attempt.liveBlocksBefore);
  };
  EXPECT_EQ(test::runHostCallSweep(host_, sweep), 3);
  const std::vector<HostCall> expected = {{kKernelVector, kKernelCharacterConversion},
                                          {kKernelVector, kKernelThreadRecord},
                                          {kKernelVector, kKernelCharacterConversion}};
  EXPECT_EQ(failedCalls, expected) << "the trace slot is left out";
  EXPECT_EQ(results, std::vector<int32_t>(3, kCode));
}

// Yielding at slot calls ------------------------------------------------------

// A thread waiting for the run token gets it at the next call of a yielding
// vector's slot, and the caller goes on afterwards with its own identity.
TEST_F(KernelTest, ACallOfAYieldingVectorLetsAWaitingThreadRunFirst) {
  host_.yieldAtCallsOf(kEngineVector);
  RunToken& token = host_.runToken();
  bool otherRan = false;  // touched only by the token's holder
  {
    // The main thread holds the token as thread 7 and the other asks for it as 8. The id check
    // after the loop therefore fails if the other thread's identity is left behind when the token
    // comes back.
    RunToken::Hold hold(token, 7);
    std::thread other([&] {
      RunToken::Hold otherHold(token, 8);
      otherRan = true;
    });
    // The other thread may not be waiting yet: each call lets it run once it is.
    while (!otherRan) EXPECT_EQ(host_.enter(kEngineVector, 1), std::nullopt);
    EXPECT_EQ(currentThreadId(), 7u);
    // Joining while still holding the token cannot deadlock: otherRan is set and the token is back
    // here, so the other thread has already given up its hold.
    other.join();
  }
  host_.yieldAtCallsOf(std::nullopt);
}

}  // namespace
}  // namespace qor::host

// A serving host ----------------------------------------------------------------

namespace qor::host {
namespace {

class ServingHostTest : public test::DataSetFixture {
 protected:
  // Opens, makes a call that raises, and closes a DataSet.
  void liveADataSet() {
    // An ASSERT that fails in this helper ends only the helper, not the test that called it.
    newDataSet();
    ASSERT_EQ(openPeople(), 0);
    // Eight 0xEE bytes stand for a record that is not there. The lock call has to fail, since a
    // raised code is one of the things the tests below look for.
    ContextArray* noRecord = ctx_.bytes(std::vector<uint8_t>(8, 0xEE));
    ContextArray* values[3] = {};
    EXPECT_NE(dataset().callGate<LockRecordMethod>(ctx_, 0, kKeyStored, noRecord, &values[0],
                                                   &values[1], &values[2]),
              0);
    ctx_.release(noRecord);
    ctx_.endCall();
    closeDataSet();
  }
  // How many records the host and the context hold of what calls did.
  size_t recordsKept() {
    // Sizes cannot be negative, so a sum of 0 means that every one of these lists is empty.
    return host_.moduleLookups().size() + host_.siblings().notices().size() +
           host_.references().notifications().size() + ctx_.raisedCodes().size() +
           ctx_.objectCountAdjustments().size() + ctx_.destroyedReferences().size();
  }
};

// A host that only serves runs for as long as it is asked to: what a call
// did must not pile up in lists nobody reads.
TEST_F(ServingHostTest, KeepsNoRecordOfWhatCallsDid) {
  host_.recordCalls(false);
  // Several rounds are run so that anything left over from each DataSet life would add up, in the
  // records as well as in the live blocks.
  for (int round = 0; round < 3; ++round) liveADataSet();
  EXPECT_EQ(recordsKept(), 0u);
  EXPECT_EQ(host_.liveBlocks(), 0);
}

// The counterpart of the test above: with recording left on, one such life does fill these lists,
// so the zero found there comes from switching recording off and not from a life that had nothing
// to record.
TEST_F(ServingHostTest, AWatchedHostRecordsTheSameLife) {
  liveADataSet();
  EXPECT_FALSE(host_.moduleLookups().empty());
  EXPECT_FALSE(host_.siblings().notices().empty());
  EXPECT_FALSE(ctx_.raisedCodes().empty());
  EXPECT_FALSE(ctx_.objectCountAdjustments().empty());
  EXPECT_FALSE(ctx_.destroyedReferences().empty());
}

}  // namespace
}  // namespace qor::host
