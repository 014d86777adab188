/*
 * Exercises the run token, which one thread at a time holds and which carries the thread identity
 * with it: taking it sets currentThreadId() to the number given, and waiting hands it to another
 * thread and restores the number on return. The two-thread tests share plain locals without
 * atomics because the token orders the accesses, so the main thread takes it before starting the
 * second thread and joins only after waitUntil has let that thread through. The lock tests show
 * that kernel::takeLock refuses a contended lock at once without the token but waits for it with
 * the token.
 */
#include "host/kernel/run_token.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "1_host/host_vectors.h"
#include "tests/support/host_fixture.h"

namespace qor::host {
namespace {

using RunTokenTest = test::HostFixture;

TEST_F(RunTokenTest, TakingTheTokenSetsTheThreadIdentity) {
  RunToken& token = host_.runToken();
  EXPECT_FALSE(token.heldByCaller());
  {
    RunToken::Hold hold(token, 5);
    EXPECT_TRUE(token.heldByCaller());
    EXPECT_EQ(currentThreadId(), 5u);
    host_.usePreferredThreadCell(true);
    EXPECT_EQ(currentThreadId(), 5u) << "both cells name the same word";
  }
  EXPECT_FALSE(token.heldByCaller());
}

TEST_F(RunTokenTest, YieldWithNobodyWaitingKeepsTheToken) {
  RunToken::Hold hold(host_.runToken(), 6);
  host_.runToken().yieldToOthers();
  EXPECT_TRUE(host_.runToken().heldByCaller());
  EXPECT_EQ(currentThreadId(), 6u);
}

TEST_F(RunTokenTest, WaitingGivesTheTokenToAnotherThreadAndTakesItBack) {
  RunToken& token = host_.runToken();
  bool otherRan = false;  // written and read only with the token held
  uint32_t otherSaw = 0;
  RunToken::Hold hold(token, 7);
  std::thread other([&] {
    RunToken::Hold inner(token, 8);
    otherSaw = currentThreadId();
    otherRan = true;
  });
  token.waitUntil([&] { return otherRan; });
  EXPECT_EQ(otherSaw, 8u);
  EXPECT_EQ(currentThreadId(), 7u) << "the identity is set again when the token comes back";
  other.join();
}

// A thread the host did not schedule borrows the token for a service that
// runs module code: taken only when the thread lacks it, and the identity
// cell as it was afterwards.
TEST_F(RunTokenTest, HoldUnlessHeldLeavesTheTokenAndTheIdentityAsItFoundThem) {
  RunToken& token = host_.runToken();
  for (bool holding : {false, true}) {
    SCOPED_TRACE(holding ? "held by the caller" : "not held");
    // Gives the pass without the token an identity to come back to: 3 must return after the
    // borrow, while the other pass expects 4, which emplace sets over it.
    host_.setThreadId(3);
    std::optional<RunToken::Hold> hold;
    if (holding) hold.emplace(token, 4);
    const uint32_t before = currentThreadId();
    {
      RunToken::HoldUnlessHeld borrowed(token, 9);
      EXPECT_TRUE(token.heldByCaller());
      // With the token already held the 9 is ignored and 4 stays.
      EXPECT_EQ(currentThreadId(), holding ? 4u : 9u);
    }
    EXPECT_EQ(token.heldByCaller(), holding);
    EXPECT_EQ(currentThreadId(), before);
  }
}

TEST_F(RunTokenTest, HoldUnlessHeldWaitsForTheThreadThatHoldsTheToken) {
  RunToken& token = host_.runToken();
  bool otherDone = false;  // written and read only with the token held
  uint32_t seen = 0;
  RunToken::Hold hold(token, 7);
  std::thread other([&] {
    RunToken::HoldUnlessHeld borrowed(token, 8);
    seen = currentThreadId();
    otherDone = true;
  });
  token.waitUntil([&] { return otherDone; });
  EXPECT_EQ(seen, 8u);
  EXPECT_EQ(currentThreadId(), 7u);
  other.join();
}

TEST_F(RunTokenTest, LockHeldByAnotherThreadIsRefusedWithoutTheToken) {
  ReferenceLock lock{kFastLockEye, 0, nullptr};
  host_.setThreadId(1);
  ASSERT_EQ(kernel::takeLock(&lock), 0);
  host_.setThreadId(2);
  EXPECT_EQ(kernel::takeLock(&lock), kHostLockHeldElsewhere);
  EXPECT_EQ(host_.lockWaiters(), 0);
  host_.setThreadId(1);
  EXPECT_EQ(kernel::releaseLock(&lock), 0);
}

TEST_F(RunTokenTest, LockHeldByAnotherThreadIsWaitedForWithTheToken) {
  RunToken& token = host_.runToken();
  ReferenceLock lock{kFastLockEye, 0, nullptr};
  RunToken::Hold hold(token, 1);
  ASSERT_EQ(kernel::takeLock(&lock), 0);
  // Saved now because ownerNode names the second thread's node once that thread owns the lock, and
  // the wait mark is checked on this one.
  LockNode* first = lock.ownerNode;
  int32_t otherResult = -1;
  uint32_t otherOwner = 0;
  std::thread other([&] {
    RunToken::Hold inner(token, 2);
    otherResult = kernel::takeLock(&lock);
    otherOwner = lock.ownerNode->ownerThread;
    kernel::releaseLock(&lock);
  });
  // Lets the second thread run as far as takeLock; a count of one waiter shows that it is blocked
  // inside, not merely unstarted.
  token.waitUntil([&] { return host_.lockWaiters() == 1; });
  EXPECT_EQ(first->waitField, 1) << "the waiter marked the holder's node";
  EXPECT_EQ(kernel::releaseLock(&lock), 0);
  EXPECT_EQ(first->waitField, 0);
  token.waitUntil([&] { return otherResult != -1; });
  EXPECT_EQ(otherResult, 0);
  EXPECT_EQ(otherOwner, 2u);
  other.join();
}

// GoogleTest runs suites whose names end in DeathTest before the others.
class RunTokenDeathTest : public RunTokenTest {};

TEST_F(RunTokenDeathTest, GivingATokenNotHeldAborts) {
  EXPECT_DEATH(host_.runToken().give(), "run token");
}

}  // namespace
}  // namespace qor::host
