// Several host threads calling gates at once. Each thread holds the host's
// run token while it runs module code, which is the scheduling guarantee the
// lock's fast path relies on; a thread that finds a lock held waits in the
// host's take operation with the token given up. This test runs in the
// ThreadSanitizer build too.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "3_dataset/bind_keys.h"
#include "3_dataset/read_records.h"
#include "4_binding/method_catalog.h"
#include "harness/dataset_harness.h"
#include "host/kernel/run_token.h"
#include "host/engine/table_engine.h"
#include "tests/support/dataset_fixture.h"

namespace qor::test {
namespace {

constexpr int kThreads = 4;
constexpr int kCallsPerThread = 25;

// What the waiting methods see; touched only by threads holding the token.
struct Shared {
  static inline host::Host* host = nullptr;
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
      contexts_.push_back(std::make_unique<host::HostContext>(host_));
    std::vector<std::vector<int32_t>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        host::RunToken& token = host_.runToken();
        for (int i = 0; i < kCallsPerThread; ++i) {
          host::RunToken::Hold hold(token, 100 + static_cast<uint32_t>(t));
          int32_t length = 0;
          results[t].push_back(
              datasets[t]->callGate<RecordLengthGetMethod>(*contexts_[t], &length));
          if (length != 38) results[t].back() = -100;
        }
        host::RunToken::Hold hold(token, 100 + static_cast<uint32_t>(t));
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
  std::vector<std::unique_ptr<host::HostContext>> contexts_;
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

// Threads calling the DataSet's real methods through its gates while the
// host lets other threads run in the middle of every table engine call:
// the reference lock must make every call on one DataSet answer as if it
// were alone, since the engine's current record is shared by all the calls
// of a DataSet.

// One record of PEOPLE's visible columns as key 2 carries it.
struct Person {
  std::string name;  // NAME $8
  double age = 0;
  double height = 0;
  std::string city;  // CITY $10
  bool operator==(const Person&) const = default;
};

std::string describe(const Person& p) {
  return p.name + "/" + std::to_string(p.age) + "/" + std::to_string(p.height) + "/" + p.city;
}

// The person thread t adds in round i, and what its update makes of it.
Person addedBy(int t, int i) {
  return {"t" + std::to_string(t) + "r" + std::to_string(i), 1000.0 * t + i, 0.25 * i,
          "c" + std::to_string(t)};
}
Person updated(Person p) {
  p.age += 0.5;
  p.city = "u" + p.city;
  return p;
}

// One thread's calls through the gates of one DataSet with the thread's own
// context; the thread holds the run token (see runTogether). Mismatches are collected as text so
// the test thread reports them.
class GateCaller {
 public:
  GateCaller(host::Host& host, harness::DataSetHarness& dataset, uint32_t threadId)
      : host_(host), dataset_(dataset), ctx_(host), threadId_(threadId) {}

  std::vector<std::string> problems;

  // AddRecords of one person; the bookmark it was given (empty on failure).
  std::vector<uint8_t> add(const Person& p) {
    ContextArray* numbers = ctx_.doubleMatrix(1, 2, {p.age, p.height});
    ContextArray* texts = ctx_.textMatrix(1, 2, {p.name, p.city});
    ContextArray* bookmarks = nullptr;
    int32_t status = -99;
    int32_t rc = dataset_.callGate<AddRecordsMethod>(ctx_, kKeyStored, numbers, nullptr, texts,
                                                     &bookmarks, &status);
    std::vector<uint8_t> bookmark;
    if (rc != 0 || status != 0 || bookmarks == nullptr) {
      note("add " + describe(p) + ": " + std::to_string(rc) + "/" + std::to_string(status));
    } else {
      const uint8_t* bytes = elements<uint8_t>(bookmarks);
      bookmark.assign(bytes, bytes + bookmarks->firstExtent);
    }
    if (bookmarks != nullptr) ctx_.release(bookmarks);
    ctx_.release(numbers);
    ctx_.release(texts);
    return bookmark;
  }

  // LockRecord on the bookmark: the values it gave.
  Person lock(const std::vector<uint8_t>& bookmark) {
    ContextArray* start = ctx_.bytes(bookmark);
    ContextArray* values[3] = {};
    int32_t rc = dataset_.callGate<LockRecordMethod>(ctx_, 0, kKeyStored, start, &values[0],
                                                     &values[1], &values[2]);
    Person seen;
    if (rc != 0 || values[0] == nullptr || values[1] == nullptr) {
      note("lock: " + std::to_string(rc));
    } else {
      seen = {elements<char*>(values[0])[0], elements<double>(values[1])[0],
              elements<double>(values[1])[1], elements<char*>(values[0])[1]};
    }
    for (ContextArray* array : values)
      if (array != nullptr) ctx_.release(array);
    ctx_.release(start);
    return seen;
  }

  // UpdateRecords of the record at the bookmark with every column of p.
  void update(const std::vector<uint8_t>& bookmark, const Person& p) {
    ContextArray* marks = ctx_.bytes(bookmark);
    ContextArray* numbers = ctx_.doubleMatrix(1, 2, {p.age, p.height});
    ContextArray* texts = ctx_.textMatrix(1, 2, {p.name, p.city});
    ContextArray* recordStatus = nullptr;
    int32_t status = -99;
    int32_t rc = dataset_.callGate<UpdateRecordsMethod>(ctx_, marks, kKeyStored, nullptr, numbers,
                                                        nullptr, nullptr, texts, &status,
                                                        &recordStatus);
    if (rc != 0 || status != 0) {
      note("update " + describe(p) + ": " + std::to_string(rc) + "/" + std::to_string(status));
    }
    if (recordStatus != nullptr) ctx_.release(recordStatus);
    ctx_.release(marks);
    ctx_.release(numbers);
    ctx_.release(texts);
  }

  // ReadRecords of one record from the bookmark.
  Person read(const std::vector<uint8_t>& bookmark) {
    ContextArray* start = ctx_.bytes(bookmark);
    ContextArray* out[4] = {};
    int32_t status = -99;
    int32_t rc = dataset_.callGate<ReadRecordsMethod>(ctx_, 0, kKeyStored, start, 1, 0, &out[0],
                                                      &out[1], &out[2], &out[3], &status);
    Person seen;
    if (rc != 0 || out[0] == nullptr || out[0]->firstExtent != 1 || out[1] == nullptr) {
      note("read: " + std::to_string(rc));
    } else {
      const ContextArray* texts = out[0];
      const ContextArray* numbers = out[1];
      seen = {elements<char*>(texts)[elementIndex(texts, 0, 0)],
              elements<double>(numbers)[elementIndex(numbers, 0, 0)],
              elements<double>(numbers)[elementIndex(numbers, 0, 1)],
              elements<char*>(texts)[elementIndex(texts, 0, 1)]};
    }
    for (ContextArray* array : out)
      if (array != nullptr) ctx_.release(array);
    ctx_.release(start);
    return seen;
  }

  int32_t logicalCount() {
    int32_t logical = -1, physical = -1;
    int32_t rc = dataset_.callGate<GetRecordCountsMethod>(ctx_, &logical, &physical);
    if (rc != 0) note("counts: " + std::to_string(rc));
    return logical;
  }

  std::string name() { return textProperty<NameGetMethod>(); }
  std::string label() { return textProperty<LabelGetMethod>(); }

  void setLabel(const std::string& label) {
    int32_t rc = dataset_.callGate<LabelSetMethod>(ctx_, label.c_str());
    if (rc != 0) note("label " + label + ": " + std::to_string(rc));
  }

  int32_t recordLength() {
    int32_t length = -1;
    if (dataset_.callGate<RecordLengthGetMethod>(ctx_, &length) != 0) note("record length");
    return length;
  }

  // Adds a person, locks, updates and reads it back, checking each answer.
  void roundTrip(const Person& p) {
    std::vector<uint8_t> bookmark = add(p);
    if (bookmark.empty()) return;
    Person locked = lock(bookmark);
    if (!(locked == p)) note("locked " + describe(locked) + " for " + describe(p));
    update(bookmark, updated(p));
    Person back = read(bookmark);
    if (!(back == updated(p))) note("read " + describe(back) + " for " + describe(updated(p)));
  }

 private:
  template <typename M>
  std::string textProperty() {
    char* text = nullptr;
    std::string copy = "<failed>";
    if (dataset_.callGate<M>(ctx_, &text) == 0 && text != nullptr) copy = text;
    if (text != nullptr) ctx_.release(text);
    return copy;
  }
  void note(const std::string& problem) {
    problems.push_back("thread " + std::to_string(threadId_) + ": " + problem);
  }

  host::Host& host_;
  harness::DataSetHarness& dataset_;
  host::HostContext ctx_;
  uint32_t threadId_;
};

class DataSetGateThreadsTest : public DataSetFixture {
 protected:
  void TearDown() override {
    host_.yieldAtCallsOf(std::nullopt);
    for (auto& dataset : datasets_) dataset->close(ctx_);
    datasets_.clear();
    DataSetFixture::TearDown();
  }

  // A DataSet of `member` open for update.
  harness::DataSetHarness& openForUpdate(const std::string& member) {
    auto& dataset =
        *datasets_.emplace_back(std::make_unique<harness::DataSetHarness>(host_.callOwner()));
    harness::OpenSpec open;
    open.member = member;
    open.openMode = kModeUpdate;
    open.trimCharacterValues = true;
    EXPECT_EQ(dataset.open(ctx_, open), 0);
    return dataset;
  }

  // A table like PEOPLE under another name, with PEOPLE's three records.
  void makePeopleNamed(const std::string& member) {
    host::TableSpec spec = peopleSpec();
    spec.member = member;
    addPeople(host_.engine(), host_.engine().createTable(spec));
  }

  // Runs body(t) on `threads` threads, each holding the run token from its
  // start to its end, so that it gives it up only where the host lets it
  // wait: inside an engine call or for a lock held elsewhere. None starts
  // before all have arrived, so every call meets the others' calls.
  void runTogether(int threads, const std::function<void(int)>& body) {
    int arrived = 0;  // touched with the token held
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t) {
      running.emplace_back([&, t] {
        host::RunToken::Hold hold(host_.runToken(), 100 + static_cast<uint32_t>(t));
        ++arrived;
        host_.runToken().waitUntil([&] { return arrived == threads; });
        body(t);
      });
    }
    for (std::thread& thread : running) thread.join();
  }

  // The people of a table, as stored.
  std::vector<Person> peopleOf(const std::string& member) {
    host::Table& table = *host_.engine().findTable("WORK", member);
    std::vector<Person> people;
    for (int32_t n = 1; n <= table.physicalCount(); ++n) {
      if (!table.isLive(n)) continue;
      auto text = [&](int32_t column) {
        std::string value = std::get<std::string>(table.value(n, column));
        return value.substr(0, value.find_last_not_of(' ') + 1);
      };
      people.push_back({text(1), std::get<double>(table.value(n, 2)),
                        std::get<double>(table.value(n, 4)), text(5)});
    }
    return people;
  }

  // What the threads left: every problem any of them saw.
  static std::string problemsOf(const std::vector<std::unique_ptr<GateCaller>>& callers) {
    std::string all;
    for (const auto& caller : callers)
      for (const std::string& problem : caller->problems) all += problem + "\n";
    return all;
  }

  std::vector<std::unique_ptr<harness::DataSetHarness>> datasets_;
};

// Threads mix reads, writes, a record lock and property calls on one DataSet:
// every call answers as if alone, no record is lost, and the lock ends free
// with every node back on the host's list.
TEST_F(DataSetGateThreadsTest, MixedCallsOnOneDataSetEachAnswerAsIfAlone) {
  constexpr int kCallers = 4;
  constexpr int kRounds = 12;
  makePeople();
  harness::DataSetHarness& shared = openForUpdate("PEOPLE");
  std::vector<std::unique_ptr<GateCaller>> callers;
  for (int t = 0; t < kCallers; ++t)
    callers.push_back(std::make_unique<GateCaller>(host_, shared, 100 + t));
  std::set<std::string> labels = {"People of the town"};
  for (int t = 0; t < kCallers; ++t)
    for (int i = 0; i < kRounds; i += 4) labels.insert("L" + std::to_string(t * 100 + i));
  host_.calls().clear();
  host_.yieldAtCallsOf(kEngineVector);

  runTogether(kCallers, [&](int t) {
    GateCaller& caller = *callers[static_cast<size_t>(t)];
    int32_t lastCount = 0;
    for (int i = 0; i < kRounds; ++i) {
      caller.roundTrip(addedBy(t, i));
      int32_t count = caller.logicalCount();
      if (count < lastCount || count < 4 || count > 3 + kCallers * kRounds)
        caller.problems.push_back("count " + std::to_string(count));
      lastCount = count;
      if (i % 4 == 0) caller.setLabel("L" + std::to_string(t * 100 + i));
      if (caller.name() != "PEOPLE") caller.problems.push_back("name");
      if (labels.count(caller.label()) == 0) caller.problems.push_back("label");
      if (caller.recordLength() != 38) caller.problems.push_back("record length");
    }
  });
  host_.yieldAtCallsOf(std::nullopt);

  EXPECT_EQ(problemsOf(callers), "");
  EXPECT_GT(host_.calls().count(kKernelVector, kKernelTakeLock), 0)
      << "no call ever found the DataSet busy: the test did not interleave";
  EXPECT_EQ(shared.reference()->lock.ownerNode, nullptr);
  EXPECT_EQ(host_.lockWaiters(), 0);
  EXPECT_EQ(host_.freeLockNodes(), host_.lockNodesMade());
  EXPECT_EQ(callers[0]->logicalCount(), 3 + kCallers * kRounds);
  std::vector<Person> people = peopleOf("PEOPLE");
  ASSERT_EQ(people.size(), static_cast<size_t>(3 + kCallers * kRounds));
  for (int t = 0; t < kCallers; ++t)
    for (int i = 0; i < kRounds; ++i)
      EXPECT_EQ(std::count(people.begin(), people.end(), updated(addedBy(t, i))), 1)
          << describe(updated(addedBy(t, i)));
  callers.clear();
  EXPECT_EQ(shared.close(ctx_), 0);
  datasets_.clear();
  EXPECT_EQ(host_.liveBlocks(), 0) << "left after the close:\n" << host_.describeLiveBlocks();
}

// DataSets over different tables and over the same table, each called by two
// threads at once: each DataSet keeps its own current record, each table
// gets every record added through any of its DataSets.
TEST_F(DataSetGateThreadsTest, SeveralDataSetsOverOneAndOverDifferentTables) {
  constexpr int kThreadsPerDataSet = 2;
  constexpr int kRounds = 8;
  const std::vector<std::string> members = {"PEOPLE", "PEOPLE", "PLACES", "PLACES"};
  makePeople();
  makePeopleNamed("PLACES");
  std::vector<harness::DataSetHarness*> opened;
  for (const std::string& member : members) opened.push_back(&openForUpdate(member));
  const int threads = static_cast<int>(members.size()) * kThreadsPerDataSet;
  std::vector<std::unique_ptr<GateCaller>> callers;
  for (int t = 0; t < threads; ++t) {
    callers.push_back(std::make_unique<GateCaller>(
        host_, *opened[static_cast<size_t>(t / kThreadsPerDataSet)], 100 + t));
  }
  host_.yieldAtCallsOf(kEngineVector);

  runTogether(threads, [&](int t) {
    GateCaller& caller = *callers[static_cast<size_t>(t)];
    const std::string& member = members[static_cast<size_t>(t / kThreadsPerDataSet)];
    for (int i = 0; i < kRounds; ++i) {
      caller.roundTrip(addedBy(t, i));
      if (caller.name() != member) caller.problems.push_back("name " + caller.name());
    }
  });
  host_.yieldAtCallsOf(std::nullopt);

  EXPECT_EQ(problemsOf(callers), "");
  const int perTable = 3 + 2 * kThreadsPerDataSet * kRounds;
  for (size_t d = 0; d < opened.size(); ++d) {
    EXPECT_EQ(opened[d]->reference()->lock.ownerNode, nullptr);
    EXPECT_EQ(callers[d * kThreadsPerDataSet]->logicalCount(), perTable) << "DataSet " << d;
  }
  for (const std::string& member : {std::string("PEOPLE"), std::string("PLACES")}) {
    std::vector<Person> people = peopleOf(member);
    EXPECT_EQ(people.size(), static_cast<size_t>(perTable)) << member;
    for (int t = 0; t < threads; ++t) {
      if (members[static_cast<size_t>(t / kThreadsPerDataSet)] != member) continue;
      for (int i = 0; i < kRounds; ++i)
        EXPECT_EQ(std::count(people.begin(), people.end(), updated(addedBy(t, i))), 1)
            << member << ": " << describe(updated(addedBy(t, i)));
    }
  }
  EXPECT_EQ(host_.lockWaiters(), 0);
  EXPECT_EQ(host_.freeLockNodes(), host_.lockNodesMade());
  callers.clear();
  for (auto& dataset : datasets_) EXPECT_EQ(dataset->close(ctx_), 0);
  datasets_.clear();
  EXPECT_EQ(host_.liveBlocks(), 0) << "left after the closes:\n" << host_.describeLiveBlocks();
}

}  // namespace
}  // namespace qor::test
