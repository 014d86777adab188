/*
 * Checks how a reference's lock is taken and released, mostly by calling the record length gate of
 * an open DataSet. Many tests swap the component's method table for a recording one or for a
 * method that looks at or changes the lock while the gate holds it. They then compare the lock,
 * its node, the free list and the host's call log; take and release calls in that log tell the
 * host's path from the fast one. The class's own table has to be back in place before the fixture
 * closes the DataSet.
 */
#include "2_framework/reference_locking.h"

#include <gtest/gtest.h>

#include <vector>

#include "4_binding/method_catalog.h"
#include "harness/dataset_harness.h"
#include "tests/support/dataset_fixture.h"
#include "tests/support/method_recorder.h"

namespace qor::test {
namespace {

// The lock of an open DataSet's reference, taken by its gates.
class ReferenceLockingTest : public DataSetFixture {
 protected:
  void SetUp() override {
    DataSetFixture::SetUp();
    ASSERT_EQ(openPeople(), 0);
    // The recorder's state is static and outlives a test, so it is reset before the gates under
    // test are called.
    MethodRecorder::calls().clear();
    MethodRecorder::result() = 0;
  }
  void TearDown() override {
    // Several tests install a table that is local to the test body and gone by now, so the class's
    // table must be restored before the base fixture uses the component. The component may be null
    // when SetUp() stopped early.
    if (component() != nullptr) {
      component()->methodTable = dataset().classData()->componentMethodTable;
    }
    DataSetFixture::TearDown();
  }

  ReferenceLock& lock() { return dataset().reference()->lock; }
  // Returns the gate's result code and drops the length itself.
  int32_t recordLength() {
    int32_t length = 0;
    return dataset().callGate<RecordLengthGetMethod>(ctx_, &length);
  }
  // The component keeps only a pointer to the table, which is why the table is a member and not a
  // local of this method.
  void recordCalls() {
    table_ = recordingTable(dataset().classData(), DataSetMethods{});
    component()->methodTable = table_.data();
  }
  int64_t hostCalls(uint32_t slot) { return host_.calls().count(kKernelVector, slot); }

  std::array<HostEntry, kMethodCount + 1> table_{};
};

TEST_F(ReferenceLockingTest, UncontendedGateCallMakesNoHostCall) {
  ASSERT_EQ(recordLength(), 0);  // the lock has been taken once
  host_.calls().clear();
  int32_t length = 0;
  EXPECT_EQ(dataset().callGate<RecordLengthGetMethod>(ctx_, &length), 0);
  EXPECT_EQ(length, 38);
  // An empty log shows that both the take and the release were done without the host.
  EXPECT_TRUE(host_.calls().calls().empty());
}

// The first release puts the node at the head of the free list, where the second call claims it
// again. A released node has held back at 0 but keeps state 2.
TEST_F(ReferenceLockingTest, ConsecutiveCallsReuseOneNodeThroughTheFreeList) {
  recordCalls();
  host_.setThreadId(21);
  ASSERT_EQ(recordLength(), 0);
  ASSERT_EQ(recordLength(), 0);
  ASSERT_EQ(MethodRecorder::calls().size(), 2u);
  LockNode* node = MethodRecorder::calls()[0].lockOwner;
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(MethodRecorder::calls()[1].lockOwner, node);
  EXPECT_EQ(host_.hostBlock()->lockNodeFreeList, node) << "the release pushed it back";
  EXPECT_EQ(node->held, 0);
  EXPECT_EQ(node->state, 2);
  EXPECT_EQ(lock().ownerNode, nullptr);
}

TEST_F(ReferenceLockingTest, FastClaimFillsTheNode) {
  host_.setThreadId(33);
  ReferenceLock* locked = &lock();
  // A method that looks at the node while the gate holds the lock.
  static LockNode seen;
  static LockNode* seenAt;
  // The statics survive a repeated run of this test in the same process, so the old address is
  // cleared first.
  seenAt = nullptr;
  std::array<HostEntry, kMethodCount + 1> table = recordingTable(dataset().classData(),
                                                                   DataSetMethods{});
  // The method has to be a plain function pointer, so the lambda cannot capture and reports
  // through the statics.
  table[RecordLengthGetMethod::kNumber] = reinterpret_cast<HostEntry>(
      +[](Component* c, CallContext*, int32_t*) -> int32_t {
        seenAt = c->reference->lock.ownerNode;
        // The node is copied while the lock is held, because the release changes it: held is 1 in
        // the copy and 0 afterwards.
        seen = *seenAt;
        return 0;
      });
  component()->methodTable = table.data();
  LockNode* head = host_.hostBlock()->lockNodeFreeList;
  ASSERT_NE(head, nullptr);
  LockNode* next = head->next;
  ASSERT_EQ(recordLength(), 0);
  LockNode* claimed = seenAt;
  EXPECT_EQ(claimed, head) << "the head of the free list";
  EXPECT_EQ(seen.self, claimed);
  EXPECT_EQ(seen.ownerThread, 33u);
  EXPECT_EQ(seen.lock, locked);
  EXPECT_EQ(seen.state, 2);
  EXPECT_EQ(seen.held, 1);
  // Claiming takes the head off the list and the release pushes it back, so both the head and its
  // successor are as before.
  EXPECT_EQ(host_.hostBlock()->lockNodeFreeList, claimed);
  EXPECT_EQ(claimed->next, next);
}

TEST_F(ReferenceLockingTest, PreferredThreadCellIsReadWhenSet) {
  recordCalls();
  host_.usePreferredThreadCell(true);
  host_.setThreadId(44);
  ASSERT_EQ(recordLength(), 0);
  EXPECT_EQ(MethodRecorder::calls()[0].lockOwner->ownerThread, 44u);
}

TEST_F(ReferenceLockingTest, EmptyFreeListGetsANewNodeFromTheHost) {
  host_.hostBlock()->lockNodeFreeList = nullptr;
  int64_t made = host_.lockNodesMade();
  host_.calls().clear();
  ASSERT_EQ(recordLength(), 0);
  EXPECT_EQ(hostCalls(kKernelNewLockNode), 1);
  EXPECT_EQ(host_.lockNodesMade(), made + 1);
  // The list was emptied above, so the single free node can only be the one the host has just
  // made.
  EXPECT_EQ(host_.freeLockNodes(), 1) << "the new node went back on the list";
  EXPECT_EQ(hostCalls(kKernelTakeLock), 0);
}

TEST_F(ReferenceLockingTest, NoNewNodeFallsBackOnTheHostsTake) {
  host_.hostBlock()->lockNodeFreeList = nullptr;
  // The planned failure makes the host's slot answer with a null node on its first call. The gate
  // still succeeds, by letting the host take the lock.
  host_.slotFailures().failNth(kKernelVector, kKernelNewLockNode, 1, 0);
  host_.calls().clear();
  EXPECT_EQ(recordLength(), 0);
  EXPECT_EQ(hostCalls(kKernelTakeLock), 1);
  EXPECT_EQ(lock().ownerNode, nullptr);
}

TEST_F(ReferenceLockingTest, LockWithoutTheFastEyeAlwaysUsesTheHost) {
  // With an eye other than kFastLockEye, both halves of a gate call go to the host, so two calls
  // give two takes and two releases.
  lock().eye = 0x4239257;
  host_.calls().clear();
  ASSERT_EQ(recordLength(), 0);
  ASSERT_EQ(recordLength(), 0);
  EXPECT_EQ(hostCalls(kKernelTakeLock), 2);
  EXPECT_EQ(hostCalls(kKernelReleaseLock), 2);
  EXPECT_EQ(lock().ownerNode, nullptr);
  lock().eye = kFastLockEye;
}

// A status left in the lock is reported to the caller after a fast claim. kLockHeldRecursive still
// lets the method run, while 77 and -1 turn into kResultNotEntered with no method call; in these
// cases too the lock and its node are given back.
TEST_F(ReferenceLockingTest, FastClaimReportsTheStatusWord) {
  struct Case {
    int32_t status;
    int32_t result;
    int64_t methodCalls;
  };
  recordCalls();
  for (const Case& c : {Case{kLockHeldRecursive, 0, 1}, Case{77, raw(kResultNotEntered), 0},
                        Case{-1, raw(kResultNotEntered), 0}}) {
    MethodRecorder::calls().clear();
    lock().status = c.status;
    int64_t freeNodes = host_.freeLockNodes();
    EXPECT_EQ(recordLength(), c.result) << c.status;
    EXPECT_EQ(call()->status, c.status);
    EXPECT_EQ(static_cast<int64_t>(MethodRecorder::calls().size()), c.methodCalls);
    EXPECT_EQ(lock().ownerNode, nullptr) << "the lock is not left held";
    EXPECT_EQ(host_.freeLockNodes(), freeNodes) << "the node went back";
  }
  lock().status = 0;
}

TEST_F(ReferenceLockingTest, ReleaseWithAWaiterGoesToTheHost) {
  std::array<HostEntry, kMethodCount + 1> table = recordingTable(dataset().classData(),
                                                                   DataSetMethods{});
  // The host marks the holder's node when another thread starts waiting.
  table[RecordLengthGetMethod::kNumber] = reinterpret_cast<HostEntry>(
      +[](Component* c, CallContext*, int32_t*) -> int32_t {
        // A nonzero waitField is what turns the release away from the fast path, so that the host
        // can deal with the waiter.
        c->reference->lock.ownerNode->waitField = 1;
        return 0;
      });
  component()->methodTable = table.data();
  host_.calls().clear();
  ASSERT_EQ(recordLength(), 0);
  EXPECT_EQ(hostCalls(kKernelReleaseLock), 1);
  EXPECT_EQ(lock().ownerNode, nullptr);
}

TEST_F(ReferenceLockingTest, ReleaseByAThreadOtherThanTheOwnerGoesToTheHost) {
  HostBlock* block = host_.hostBlock();
  host_.setThreadId(33);
  // Takes the lock directly and not through a gate, because the thread id has to change between
  // take and release.
  ASSERT_EQ(takeReferenceLock(block, &lock()), 0);
  LockNode* node = lock().ownerNode;
  ASSERT_NE(node, nullptr);
  LockNode* freeHead = block->lockNodeFreeList;
  host_.setThreadId(34);
  host_.calls().clear();
  releaseReferenceLock(block, &lock());
  EXPECT_EQ(hostCalls(kKernelReleaseLock), 1);
  // The host refuses a release by a thread that does not hold the lock; the
  // fast path would have freed it.
  EXPECT_EQ(lock().ownerNode, node);
  EXPECT_EQ(node->held, 1);
  EXPECT_EQ(block->lockNodeFreeList, freeHead);
  // The owning thread releases the lock at last, so that it is not left held for the teardown.
  host_.setThreadId(33);
  releaseReferenceLock(block, &lock());
  EXPECT_EQ(lock().ownerNode, nullptr);
}

TEST_F(ReferenceLockingTest, LockHeldByTheCallingThreadGoesToTheHostAgain) {
  // A method that calls its own gate again while the lock is held.
  static harness::DataSetHarness* outer;
  static host::HostContext* context;
  static int32_t innerResult;
  outer = &dataset();
  context = &ctx_;
  std::array<HostEntry, kMethodCount + 1> table = recordingTable(dataset().classData(),
                                                                   DataSetMethods{});
  table[RecordLengthGetMethod::kNumber] = reinterpret_cast<HostEntry>(
      +[](Component* c, CallContext*, int32_t* value) -> int32_t {
        // Putting the class's table back first makes the inner gate call reach the real method;
        // otherwise it would run this lambda again without end.
        c->methodTable = outer->classData()->componentMethodTable;
        innerResult = outer->callGate<RecordLengthGetMethod>(*context, value);
        return 0;
      });
  component()->methodTable = table.data();
  host_.calls().clear();
  ASSERT_EQ(recordLength(), 0);
  EXPECT_EQ(innerResult, 0);
  EXPECT_EQ(call()->status, kLockHeldRecursive) << "the inner take's result";
  // The outer take finds the lock free and uses the fast path, so the single host take is the
  // inner one. Likewise the host sees only the inner release, and the outer one then clears the
  // owner.
  EXPECT_EQ(hostCalls(kKernelTakeLock), 1) << "the inner take";
  EXPECT_EQ(hostCalls(kKernelReleaseLock), 1) << "the inner release, one level down";
  EXPECT_EQ(lock().ownerNode, nullptr);
}

}  // namespace
}  // namespace qor::test
