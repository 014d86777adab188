// Several host threads calling gates at once. Each thread holds the host's
// run token while it runs module code, which is the scheduling guarantee the
// lock's fast path relies on; a thread that finds a lock held waits in the
// host's take operation with the token given up. This test runs in the
// ThreadSanitizer build too.
#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "4_binding/method_catalog.h"
#include "harness/dataset_harness.h"
#include "standin/run_token.h"
#include "tests/support/dataset_fixture.h"

namespace qor::test {
namespace {

constexpr int kThreads = 4;
constexpr int kCallsPerThread = 25;

// What the waiting methods see; touched only by threads holding the token.
struct Shared {
  static inline standin::StandInHost* host = nullptr;
  static inline int inside = 0;
  static inline int mostInside = 0;
  static inline int finishedThreads = 0;
};

// RecordLengthGet's place: waits inside, with the lock held, until another
// thread queues for the same lock (or every other thread is done).
int32_t waitForAQueue(Component*, CallContext*, int32_t* value) {
  ++Shared::inside;
  if (Shared::inside > Shared::mostInside) Shared::mostInside = Shared::inside;
  Shared::host->runToken().waitUntil([] {
    return Shared::host->lockWaiters() > 0 || Shared::finishedThreads == kThreads - 1;
  });
  --Shared::inside;
  *value = 38;
  return 0;
}

// RecordLengthGet's place: lets the other threads run while holding its own lock.
int32_t yieldInside(Component*, CallContext*, int32_t* value) {
  Shared::host->runToken().yieldToOthers();
  Shared::host->runToken().yieldToOthers();
  *value = 38;
  return 0;
}

class GateThreadsTest : public DataSetFixture {
 protected:
  void SetUp() override {
    DataSetFixture::SetUp();
    Shared::host = &host_;
    Shared::inside = Shared::mostInside = Shared::finishedThreads = 0;
    makePeople();
  }
  void TearDown() override {
    for (auto& harness : datasets_)
      harness->component()->methodTable = harness->classData()->componentMethodTable;
    datasets_.clear();
    contexts_.clear();
    DataSetFixture::TearDown();
  }

  // An open DataSet whose method 11 is `method`.
  harness::DataSetHarness& openWith(int32_t (*method)(Component*, CallContext*, int32_t*)) {
    auto& harness =
        *datasets_.emplace_back(std::make_unique<harness::DataSetHarness>(host_.callOwner()));
    harness::OpenSpec open;
    open.member = "PEOPLE";
    open.readOnly = true;
    EXPECT_EQ(harness.open(ctx_, open), 0);
    auto& table = tables_.emplace_back();
    for (int i = 0; i <= kMethodCount; ++i) table[i] = harness.component()->methodTable[i];
    table[RecordLengthGetMethod::kNumber] = reinterpret_cast<HostEntry>(method);
    harness.component()->methodTable = table.data();
    return harness;
  }

  // Runs kThreads threads, thread t calling RecordLengthGet's gate on
  // datasets[t] kCallsPerThread times; the results of every call.
  std::vector<int32_t> runThreads(const std::vector<harness::DataSetHarness*>& datasets) {
    for (int t = 0; t < kThreads; ++t)
      contexts_.push_back(std::make_unique<standin::HostContext>(host_));
    std::vector<std::vector<int32_t>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        standin::RunToken& token = host_.runToken();
        for (int i = 0; i < kCallsPerThread; ++i) {
          standin::RunToken::Hold hold(token, 100 + static_cast<uint32_t>(t));
          int32_t length = 0;
          results[t].push_back(
              datasets[t]->callGate<RecordLengthGetMethod>(*contexts_[t], &length));
          if (length != 38) results[t].back() = -100;
        }
        standin::RunToken::Hold hold(token, 100 + static_cast<uint32_t>(t));
        ++Shared::finishedThreads;
      });
    }
    for (std::thread& thread : threads) thread.join();
    std::vector<int32_t> all;
    for (const auto& perThread : results) all.insert(all.end(), perThread.begin(), perThread.end());
    return all;
  }

  std::vector<std::unique_ptr<harness::DataSetHarness>> datasets_;
  std::deque<std::array<HostEntry, kMethodCount + 1>> tables_;
  std::vector<std::unique_ptr<standin::HostContext>> contexts_;
};

TEST_F(GateThreadsTest, CallsOnOneReferenceWaitForTheLockAndNeverOverlap) {
  harness::DataSetHarness& shared = openWith(&waitForAQueue);
  host_.calls().clear();
  std::vector<int32_t> results =
      runThreads(std::vector<harness::DataSetHarness*>(kThreads, &shared));
  EXPECT_EQ(results, std::vector<int32_t>(kThreads * kCallsPerThread, 0));
  EXPECT_EQ(Shared::mostInside, 1);
  EXPECT_GT(host_.calls().count(kKernelVector, kKernelTakeLock), 0) << "the host's take waited";
  EXPECT_GT(host_.calls().count(kKernelVector, kKernelReleaseLock), 0)
      << "a holder that was waited for releases through the host";
  EXPECT_EQ(shared.reference()->lock.ownerNode, nullptr);
  EXPECT_EQ(host_.lockWaiters(), 0);
  EXPECT_EQ(host_.freeLockNodes(), host_.lockNodesMade()) << "every node is back on the list";
}

TEST_F(GateThreadsTest, CallsOnDifferentReferencesShareOnlyTheFreeList) {
  std::vector<harness::DataSetHarness*> datasets;
  for (int t = 0; t < kThreads; ++t) datasets.push_back(&openWith(&yieldInside));
  host_.calls().clear();
  std::vector<int32_t> results = runThreads(datasets);
  EXPECT_EQ(results, std::vector<int32_t>(kThreads * kCallsPerThread, 0));
  EXPECT_EQ(host_.calls().count(kKernelVector, kKernelTakeLock), 0) << "no lock was contended";
  for (harness::DataSetHarness* dataset : datasets)
    EXPECT_EQ(dataset->reference()->lock.ownerNode, nullptr);
  EXPECT_EQ(host_.freeLockNodes(), host_.lockNodesMade());
  EXPECT_LE(host_.lockNodesMade(), kThreads + 1) << "nodes are recycled, not made per call";
}

}  // namespace
}  // namespace qor::test
