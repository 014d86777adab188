/*
 * Sends call blocks to a dispatcher through the kernel vector's submit and await slots, as a
 * module would, and checks what is left in the block, the failure word and the counters. The
 * entries run on the dispatcher's workers and leave what they saw in the static Seen, which has to
 * be reset before the first submit of a test. An accepted item stays pending for its thread until
 * that thread awaits it, so every accepted submit is paired with an await while the block is still
 * in scope. Tests with several clients start one thread per client and gather the outcomes after
 * joining them.
 */
#include "host/dispatcher/work_dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "1_host/call_block.h"
#include "1_host/host_vectors.h"
#include "host/kernel/unassigned_entries.h"
#include "tests/support/host_fixture.h"

namespace qor::host {
namespace {

// The result word of a block no entry ran.
constexpr int32_t kUntouched = -77;
constexpr uint32_t kClientThreadId = 42;

// What the entries saw. Counters are atomic; the rest is written by entries
// (holding the run token) and read by the test after slot 167 returned.
struct Seen {
  static inline std::atomic<int> entered{0};
  static inline std::atomic<int> active{0};
  static inline std::atomic<int> mostActive{0};
  static inline bool tokenHeld = false;
  static inline uint32_t threadId = 0;
  // Two-target rendezvous, touched only with the token held.
  static inline bool firstStarted = false;
  static inline bool secondStarted = false;
  // An entry is handed nothing but its block, so it reaches the run token and the dispatcher
  // through these two pointers. holdingEntry is the one entry that reads dispatcher; the others
  // work with it null.
  static inline Host* host = nullptr;
  static inline WorkDispatcher* dispatcher = nullptr;

  // Call this with no entry in flight: the plain fields have no protection of their own against an
  // entry writing them at the same time.
  static void reset(Host& running, WorkDispatcher* dispatching = nullptr) {
    entered = 0;
    active = 0;
    mostActive = 0;
    tokenHeld = false;
    threadId = 0;
    firstStarted = secondStarted = false;
    host = &running;
    dispatcher = dispatching;
  }
  static void enter() {
    ++entered;
    int now = ++active;
    int most = mostActive.load();
    // Raises the maximum without a lock. A failed exchange reloads most, so with now at 2 and
    // another thread having just stored 3, the loop ends and the 3 stays.
    while (now > most && !mostActive.compare_exchange_weak(most, now)) {
    }
  }
};

// Result: ten times the member number plus 7, so each item's own block is seen written.
void answerEntry(CallBlock* block) {
  Seen::enter();
  Seen::tokenHeld = Seen::host->runToken().heldByCaller();
  Seen::threadId = currentThreadId();
  block->result = block->memberNumber * 10 + 7;
  --Seen::active;
}

// Lets every other thread that wants the token have it while inside.
void yieldingEntry(CallBlock* block) {
  Seen::enter();
  // Active still counts this entry while the token is away, so a second item let onto the same
  // target would push mostActive to 2.
  Seen::host->runToken().yieldToOthers();
  Seen::host->runToken().yieldToOthers();
  block->result = block->memberNumber * 10 + 7;
  --Seen::active;
}

// The first item entered stays inside until the dispatcher has held another
// item back or another item entered beside it; later ones just answer. It
// waits with the token given up (a second item entering needs it), and not
// through RunToken::waitUntil, since workers hold items back without the token.
void holdingEntry(CallBlock* block) {
  Seen::enter();
  // Entries come in holding the token, so no other entry can raise the counter between enter() and
  // this check, and exactly one item sees 1.
  if (Seen::entered == 1) {
    RunToken& token = Seen::host->runToken();
    uint32_t self = currentThreadId();
    // If the second item were let in instead of held back, entered would become 2 and end the loop
    // too; the test then fails on mostActive rather than hanging.
    token.give();
    while (Seen::dispatcher->itemsHeldBack() == 0 && Seen::entered == 1) std::this_thread::yield();
    // The token is taken back under the identity saved before giving it up, so the rest of the
    // entry and its return run with the token held, as on entry.
    token.take(self);
  }
  block->result = block->memberNumber * 10 + 7;
  --Seen::active;
}

// Interface 1 (the first client's) marks the first started and waits for the
// second; interface 2 the other way round. Both return only when both were in flight at once.
void rendezvousEntry(CallBlock* block) {
  Seen::enter();
  bool first = block->interfaceNumber == 1;
  (first ? Seen::firstStarted : Seen::secondStarted) = true;
  // The own flag has to be set before this wait, because the other entry waits for it; the other
  // way round both would wait for good.
  Seen::host->runToken().waitUntil(
      [first] { return first ? Seen::secondStarted : Seen::firstStarted; });
  block->result = block->memberNumber * 10 + 7;
  --Seen::active;
}

// A call as a method function builds it in its frame.
struct Call {
  // The item points at the block inside the same object, so a Call must stay where it was built,
  // and alive, until its item has been awaited. A copy's item would still point at the original's
  // block.
  Call(CallBlockEntry entry, void* target, int32_t member = 1, int32_t interfaceNumber = 1) {
    block.entry = entry;
    block.target = target;
    block.interfaceNumber = interfaceNumber;
    block.memberNumber = member;
    block.result = kUntouched;
    item.kind = kWorkItemKind;
    item.callBlock = &block;
  }
  int32_t expectedResult() const { return block.memberNumber * 10 + 7; }

  CallBlock block{};
  HostWorkItem item{};
};

// The record decides which dispatcher gets the item; the answer is the slot's own code, separate
// from the item's failure word.
int32_t submit(HostDispatcher* record, Call& call) {
  return callHost<int32_t>(kKernelVector, kKernelSubmitWork, record, &call.item);
}

// The host's slot 167 answers a code its own tests read; the module
// reads none.
int32_t await(void* cell) {
  return callHost<int32_t>(kKernelVector, kKernelAwaitWork, cell, int32_t{0});
}

class WorkDispatcherTest : public test::HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    Seen::reset(host_, &dispatcher_);
  }

  // The qualified name is needed here: inside the class, submit and await name the members, which
  // hide the free functions.
  int32_t submit(Call& call) { return host::submit(dispatcher_.record(), call); }
  int32_t await() { return host::await(dispatcher_.record()->completionCell); }
  // Covers workers 0 and 1 of a dispatcher made without a worker count.
  bool isWorker(uint32_t threadId) const {
    return threadId == dispatcher_.workerThreadId(0) || threadId == dispatcher_.workerThreadId(1);
  }

  // `clients` threads, each holding the run token as a module thread does, run
  // `callsEach` calls of `entry` on targetOf(client) with interface number
  // client + 1; per call 0 when its block's result and the caller's token
  // identity were right afterwards.
  template <typename TargetOf>
  std::vector<int32_t> runClients(int clients, int callsEach, CallBlockEntry entry,
                                  TargetOf targetOf) {
    // Sized before any thread starts, so each client appends to its own inner vector and no lock
    // is needed.
    std::vector<std::vector<int32_t>> results(static_cast<size_t>(clients));
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
      // The client number is copied because the loop goes on changing it; everything else can be
      // captured by reference, as the threads are joined before the function returns.
      threads.emplace_back([&, c] {
        RunToken::Hold hold(host_.runToken(), 200 + static_cast<uint32_t>(c));
        for (int i = 0; i < callsEach; ++i) {
          // The round number becomes the member number, so a client's blocks expect different
          // results: round 3 expects 37. A result written to the wrong block would show.
          Call call(entry, targetOf(c), i, c + 1);
          int32_t submitted = submit(call);
          int32_t awaited = await();
          // Threads record an outcome instead of asserting. Comparing the list with clients times
          // callsEach zeros also catches a call that is missing.
          bool right = submitted == 0 && awaited == 0 && call.item.failureWord == 0 &&
                       call.block.result == call.expectedResult() &&
                       currentThreadId() == 200 + static_cast<uint32_t>(c);
          results[static_cast<size_t>(c)].push_back(right ? 0 : -1);
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    std::vector<int32_t> all;
    for (const auto& perClient : results) all.insert(all.end(), perClient.begin(), perClient.end());
    return all;
  }

  // Built from the base fixture's host before SetUp runs, and destroyed before that host is.
  WorkDispatcher dispatcher_{host_};
  // Only the addresses matter, as the identity of a target; the entries do not read the values.
  int targets_[2] = {0, 0};
};

// One item ---------------------------------------------------------------------

TEST_F(WorkDispatcherTest, RecordNamesACompletionCell) {
  EXPECT_NE(dispatcher_.record()->completionCell, nullptr);
  EXPECT_EQ(dispatcher_.itemsSubmitted(), 0u);
  EXPECT_EQ(dispatcher_.itemsRun(), 0u);
}

TEST_F(WorkDispatcherTest, ItemRunsOnAWorkerHoldingTheTokenAndIsFinalAfterTheWait) {
  Call call(&answerEntry, &targets_[0], 4);
  ASSERT_EQ(submit(call), 0);
  EXPECT_EQ(await(), 0);
  EXPECT_EQ(call.block.result, 47);
  EXPECT_EQ(call.item.failureWord, 0);
  EXPECT_EQ(Seen::entered, 1);
  EXPECT_TRUE(Seen::tokenHeld);
  EXPECT_TRUE(isWorker(Seen::threadId)) << "thread " << Seen::threadId;
  EXPECT_EQ(dispatcher_.itemsSubmitted(), 1u);
  EXPECT_EQ(dispatcher_.itemsRun(), 1u);
  EXPECT_EQ(host_.calls().count(kKernelVector, kKernelSubmitWork), 1);
  EXPECT_EQ(host_.calls().count(kKernelVector, kKernelAwaitWork), 1);
}

TEST_F(WorkDispatcherTest, ClientHoldingTheTokenGivesItUpWhileWaitingAndGetsItBack) {
  RunToken::Hold hold(host_.runToken(), kClientThreadId);
  for (int32_t member = 1; member <= 3; ++member) {
    Call call(&answerEntry, &targets_[0], member);
    ASSERT_EQ(submit(call), 0);
    // The entry needs the token to run, so this wait could not end if the caller kept holding it.
    EXPECT_EQ(await(), 0);
    EXPECT_EQ(call.block.result, call.expectedResult());
    EXPECT_TRUE(host_.runToken().heldByCaller());
    EXPECT_EQ(currentThreadId(), kClientThreadId) << "the caller's identity is back in the cell";
  }
  EXPECT_EQ(dispatcher_.itemsRun(), 3u);
}

// Given-up items -------------------------------------------------------------

struct GiveUpCase {
  uint64_t submittedBefore;  // items run before failItems
  // Counts from 1, while givenUp holds indexes from 0: nth 2 with count 2 gives up indexes 1 and
  // 2.
  uint64_t nth;
  uint64_t count;
  int items;                 // submitted after failItems
  std::vector<int> givenUp;  // indexes among those items
};

TEST_F(WorkDispatcherTest, PlannedItemsGetAFailureWordAndAreNotRun) {
  const GiveUpCase cases[] = {
      {0, 1, 1, 2, {0}},
      {0, 2, 2, 4, {1, 2}},
      {3, 1, 1, 2, {0}},  // counted from when the plan was made
      {0, 3, 1, 2, {}},   // beyond the items submitted
  };
  // Running totals over all cases, since one dispatcher serves them all: run goes 1, 3, 7, 9 while
  // submitted goes 2, 6, 11, 13.
  uint64_t run = 0;
  uint64_t submitted = 0;
  for (const GiveUpCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "from " << c.nth << " count " << c.count << " after "
                                    << c.submittedBefore);
    for (uint64_t i = 0; i < c.submittedBefore; ++i) {
      Call call(&answerEntry, &targets_[0]);
      ASSERT_EQ(submit(call), 0);
      ASSERT_EQ(await(), 0);
    }
    dispatcher_.failItems(c.nth, c.count);
    Seen::entered = 0;
    for (int i = 0; i < c.items; ++i) {
      Call call(&answerEntry, &targets_[0], i);
      // A planned item is still accepted and awaited with 0. The failure word alone tells the
      // caller, and the item counts as submitted but not as run.
      ASSERT_EQ(submit(call), 0);
      EXPECT_EQ(await(), 0);
      bool givenUp = std::find(c.givenUp.begin(), c.givenUp.end(), i) != c.givenUp.end();
      if (givenUp) {
        EXPECT_NE(call.item.failureWord, 0) << "item " << i;
        EXPECT_EQ(call.block.result, kUntouched) << "item " << i;
      } else {
        EXPECT_EQ(call.item.failureWord, 0) << "item " << i;
        EXPECT_EQ(call.block.result, call.expectedResult()) << "item " << i;
      }
    }
    int ran = c.items - static_cast<int>(c.givenUp.size());
    EXPECT_EQ(Seen::entered, ran) << "a given-up block is never entered";
    run += c.submittedBefore + static_cast<uint64_t>(ran);
    submitted += c.submittedBefore + static_cast<uint64_t>(c.items);
    EXPECT_EQ(dispatcher_.itemsRun(), run);
    EXPECT_EQ(dispatcher_.itemsSubmitted(), submitted);
  }
}

// Several targets and clients ---------------------------------------------------

TEST_F(WorkDispatcherTest, SecondItemOnABusyTargetIsHeldBack) {
  std::vector<int32_t> results =
      runClients(2, 1, &holdingEntry, [&](int) { return &targets_[0]; });
  EXPECT_EQ(results, std::vector<int32_t>(2, 0));
  EXPECT_EQ(Seen::mostActive, 1);
  // The hold-back is counted once for the item, and itemsRun at 2 shows that it was run afterwards
  // and not dropped.
  EXPECT_EQ(dispatcher_.itemsHeldBack(), 1u);
  EXPECT_EQ(dispatcher_.itemsRun(), 2u);
}

TEST_F(WorkDispatcherTest, ItemsOnOneTargetNeverOverlap) {
  std::vector<int32_t> results =
      runClients(4, 20, &yieldingEntry, [&](int) { return &targets_[0]; });
  EXPECT_EQ(results, std::vector<int32_t>(80, 0));
  EXPECT_EQ(Seen::mostActive, 1);
  EXPECT_EQ(dispatcher_.itemsRun(), 80u);
}

TEST_F(WorkDispatcherTest, ItemsOnTwoTargetsAreInFlightTogether) {
  // Clients 0 and 1 get interface numbers 1 and 2 from runClients, which are the two sides
  // rendezvousEntry tells apart.
  std::vector<int32_t> results = runClients(2, 1, &rendezvousEntry, [&](int client) {
    return &targets_[client];
  });
  EXPECT_EQ(results, std::vector<int32_t>(2, 0));
  EXPECT_EQ(Seen::mostActive, 2);
  EXPECT_EQ(dispatcher_.itemsHeldBack(), 0u);
}

TEST_F(WorkDispatcherTest, ManyClientsOnTwoTargetsAllGetTheirOwnResults) {
  std::vector<int32_t> results =
      runClients(4, 15, &yieldingEntry, [&](int client) { return &targets_[client % 2]; });
  EXPECT_EQ(results, std::vector<int32_t>(60, 0));
  // Clients 0 and 2 share one target, 1 and 3 the other, so two items at most can be inside.
  // Whether two really meet depends on scheduling, hence no exact count.
  EXPECT_LE(Seen::mostActive, 2);
  EXPECT_EQ(dispatcher_.itemsSubmitted(), 60u);
  EXPECT_EQ(dispatcher_.itemsRun(), 60u);
}

// Slot failures and misuse -------------------------------------------------------

TEST_F(WorkDispatcherTest, PlannedFailureOfSlot176GivesTheItemUpAndQueuesNothing) {
  constexpr int32_t kPlanned = 0x5176;
  host_.slotFailures().failNth(kKernelVector, kKernelSubmitWork, 1, kPlanned);
  Call refused(&answerEntry, &targets_[0]);
  EXPECT_EQ(submit(refused), kPlanned);
  // A refused item does not become pending, so the wait answers at once with its own code.
  EXPECT_EQ(await(), kDispatcherNothingPending) << "nothing was pending";
  EXPECT_EQ(refused.block.result, kUntouched);
  EXPECT_EQ(refused.item.failureWord, 1) << "the module reads the refusal from the failure word";
  // Unlike an item given up through failItems, one refused at the slot is not counted as
  // submitted, though the host's call log below counts both calls.
  EXPECT_EQ(dispatcher_.itemsSubmitted(), 0u);

  Call accepted(&answerEntry, &targets_[0], 2);
  ASSERT_EQ(submit(accepted), 0);
  EXPECT_EQ(await(), 0);
  EXPECT_EQ(accepted.block.result, 27);
  EXPECT_EQ(Seen::entered, 1);
  EXPECT_EQ(host_.calls().count(kKernelVector, kKernelSubmitWork), 2);
}

TEST_F(WorkDispatcherTest, PlannedFailureOfSlot167StillWaitsForTheItem) {
  constexpr int32_t kPlanned = 0x5167;
  host_.slotFailures().failNth(kKernelVector, kKernelAwaitWork, 1, kPlanned);
  Call call(&answerEntry, &targets_[0], 3);
  ASSERT_EQ(submit(call), 0);
  // The planned code replaces the answer, not the wait. Returning early would let a worker write
  // into a block whose frame may be gone.
  EXPECT_EQ(await(), kPlanned);
  EXPECT_EQ(call.block.result, 37) << "the item was done before the answer";
  EXPECT_EQ(dispatcher_.itemsRun(), 1u);
}

TEST_F(WorkDispatcherTest, MisusedSlotsAnswerTheirCodes) {
  HostDispatcher stranger{};
  Call call(&answerEntry, &targets_[0], 5);
  EXPECT_EQ(host::submit(&stranger, call), kDispatcherUnknownRecord);
  EXPECT_EQ(await(), kDispatcherNothingPending);
  EXPECT_EQ(call.item.failureWord, 1) << "refused: given up";
  // The same call is submitted again below and its failure word is checked for 0 at the end, so
  // the mark of the refusal is cleared first.
  call.item.failureWord = 0;

  ASSERT_EQ(submit(call), 0);
  Call second(&answerEntry, &targets_[0], 6);
  // The first item stays pending until it is awaited, even if a worker has already finished it, so
  // this refusal does not depend on timing.
  EXPECT_EQ(submit(second), kDispatcherItemPending) << "one pending item per thread";
  uint32_t otherCell = 0;
  EXPECT_EQ(host::await(&otherCell), kDispatcherWrongCompletionCell);
  EXPECT_EQ(call.block.result, 57) << "waited all the same";
  EXPECT_EQ(second.block.result, kUntouched);
  EXPECT_EQ(second.item.failureWord, 1) << "refused: given up";
  EXPECT_EQ(call.item.failureWord, 0);
  EXPECT_EQ(dispatcher_.itemsSubmitted(), 1u);
}

// Lifetime -----------------------------------------------------------------------

using WorkDispatcherLifetimeTest = test::HostFixture;

TEST_F(WorkDispatcherLifetimeTest, SlotsAreProvidedWhileADispatcherLives) {
  // Kept to compare with once both dispatchers are gone.
  const HostEntry unprovided = host_.slot(kKernelVector, kKernelSubmitWork);
  EXPECT_EQ(host_.slot(kKernelVector, kKernelAwaitWork), unassignedSlotEntry(kKernelAwaitWork));
  {
    WorkDispatcher first(host_, 3);
    EXPECT_NE(host_.slot(kKernelVector, kKernelSubmitWork), unprovided);
    {
      WorkDispatcher second(host_, 1);
      // Workers are numbered from 0 within each dispatcher: 2 is the last of the first one's
      // three, 0 the single worker of the second. Their thread ids must differ across dispatchers.
      EXPECT_NE(first.workerThreadId(2), second.workerThreadId(0));
    }
    EXPECT_NE(host_.slot(kKernelVector, kKernelSubmitWork), unprovided)
        << "still provided for the first";
  }
  EXPECT_EQ(host_.slot(kKernelVector, kKernelSubmitWork), unprovided);
  EXPECT_EQ(host_.slot(kKernelVector, kKernelAwaitWork), unassignedSlotEntry(kKernelAwaitWork));
}

TEST_F(WorkDispatcherLifetimeTest, EachRecordRunsOnItsOwnDispatchersWorkers) {
  // This fixture does not reset Seen itself, and answerEntry needs the current host; it does
  // without a dispatcher.
  Seen::reset(host_);
  WorkDispatcher first(host_, 1);
  WorkDispatcher second(host_, 1);
  int target = 0;
  for (WorkDispatcher* dispatcher : {&first, &second}) {
    Call call(&answerEntry, &target, 8);
    ASSERT_EQ(submit(dispatcher->record(), call), 0);
    EXPECT_EQ(await(dispatcher->record()->completionCell), 0);
    EXPECT_EQ(call.block.result, 87);
    // With one worker per dispatcher, worker 0 is the only thread that may have run the item, so
    // an item sent to the wrong dispatcher would show here.
    EXPECT_EQ(Seen::threadId, dispatcher->workerThreadId(0));
    EXPECT_EQ(dispatcher->itemsRun(), 1u);
  }
}

TEST_F(WorkDispatcherLifetimeTest, DestroyingAnIdleDispatcherJoinsItsWorkers) {
  for (int workers : {1, 2, 4}) {
    // Destroyed at the end of each round with no item ever submitted, so its workers have to be
    // woken from waiting; one left asleep would hang the join.
    WorkDispatcher dispatcher(host_, workers);
    EXPECT_EQ(dispatcher.itemsSubmitted(), 0u);
  }
}

}  // namespace
}  // namespace qor::host
