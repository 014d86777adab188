// Record locks between the DataSets of two host processes over one library
// file: a record a DataSet of one process holds is refused to the locking
// DataSets of the other and left alone by its changes (code 6); free
// records are not; a lock goes with its DataSet's next fetch, its close, or
// its process, at once when the process is killed.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/processes/peer_answers.h"
#include "tests/processes/peers_fixture.h"

namespace qor::test {
namespace {

constexpr uint32_t kRecordLocked = 0x8001F835;
constexpr uint32_t kTableInUse = 0x8001F8A2;

// Records r1 .. r6 of SHARED.ITEMS as a read answers them.
std::string readAnswer(const std::vector<std::string>& records) {
  std::string answer = "ok";
  for (const std::string& record : records) answer += " " + record;
  return answer;
}

class RecordLocksTest : public TwoPeersFixture {
 protected:
  RecordLocksTest() : TwoPeersFixture(6) {}
  void SetUp() override {
    TwoPeersFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // In each process two DataSets whose updates need the record lock, and
    // one that takes no locks.
    for (PeerProcess* peer : {&a(), &b()}) {
      ASSERT_EQ(peer->ask("open 1 SHARED.ITEMS update lock"), "ok");
      ASSERT_EQ(peer->ask("open 2 SHARED.ITEMS update lock"), "ok");
      ASSERT_EQ(peer->ask("open 3 SHARED.ITEMS update"), "ok");
    }
  }
};

TEST_F(RecordLocksTest, ARecordOneProcessHoldsIsRefusedToTheOtherAndFreeRecordsAreNot) {
  ASSERT_EQ(a().ask("lock 1 2"), "ok 2:r2:2");
  ASSERT_EQ(a().ask("lock 2 4"), "ok 4:r4:4");
  for (const char* command : {"lock 1 2", "lock 1 4", "lock 2 2", "lock 2 4"}) {
    std::string answer = b().ask(command);
    EXPECT_EQ(raisedCode(answer), kRecordLocked) << command << ": " << answer;
  }
  EXPECT_EQ(b().ask("lock 1 3"), "ok 3:r3:3") << "a free record";
  EXPECT_EQ(b().ask("lock 2 5"), "ok 5:r5:5") << "a free record";

  // The other way round; a refused fetch keeps the lock held before.
  EXPECT_EQ(raisedCode(a().ask("lock 1 3")), kRecordLocked);
  EXPECT_EQ(raisedCode(a().ask("lock 2 5")), kRecordLocked);
  EXPECT_EQ(raisedCode(b().ask("lock 1 2")), kRecordLocked) << "a's refused fetch gave record 2 up";

  // A DataSet that takes no locks reads every record, held or not.
  EXPECT_EQ(b().ask("read 3"),
            readAnswer({"1:r1:1", "2:r2:2", "3:r3:3", "4:r4:4", "5:r5:5", "6:r6:6"}));
}

TEST_F(RecordLocksTest, ALockIsGivenUpByTheNextFetchAndByTheClose) {
  ASSERT_EQ(a().ask("lock 1 2"), "ok 2:r2:2");
  ASSERT_EQ(a().ask("lock 2 4"), "ok 4:r4:4");
  ASSERT_EQ(a().ask("lock 1 6"), "ok 6:r6:6");
  EXPECT_EQ(b().ask("lock 1 2"), "ok 2:r2:2") << "a's fetch of record 6 gave record 2 up";
  EXPECT_EQ(raisedCode(b().ask("lock 2 4")), kRecordLocked);
  ASSERT_EQ(a().ask("close 2"), "ok");
  EXPECT_EQ(b().ask("lock 2 4"), "ok 4:r4:4") << "a's close gave record 4 up";
  EXPECT_EQ(raisedCode(b().ask("lock 2 6")), kRecordLocked) << "a's other DataSet still holds 6";
}

// A change by a DataSet that takes no locks tries every record it names:
// the one the other process holds gets code 6 and stays as it was, the
// others are changed.
TEST_F(RecordLocksTest, AChangeOfARecordTheOtherProcessHoldsLeavesItWithCodeSix) {
  struct Case {
    const char* what;
    const char* hold;     // a's lock
    const char* change;   // b's change, by its DataSet without locks
    const char* answer;   // method status 1: not every record; codes per record
    const char* after;    // every live record afterwards
  };
  const Case cases[] = {
      {"delete", "lock 1 2", "delete 3 1 2 5", "ok 1 0 6 0",
       "ok 2:r2:2 3:r3:3 4:r4:4 6:r6:6"},
      {"update", "lock 1 3", "update 3 4:x4:40 3:x3:30 6:x6:60", "ok 1 0 6 0",
       "ok 2:r2:2 3:r3:3 4:x4:40 6:x6:60"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(a().ask(c.hold).rfind("ok", 0), 0u) << c.what;
    EXPECT_EQ(b().ask(c.change), c.answer) << c.what;
    EXPECT_EQ(b().ask("read 3"), c.after) << c.what;
    EXPECT_EQ(a().ask("read 3"), c.after) << c.what << ", as the other process reads it";
  }
}

TEST_F(RecordLocksTest, AKilledProcessesLocksAreFreedAtOnce) {
  ASSERT_EQ(a().ask("lock 1 3"), "ok 3:r3:3");
  ASSERT_EQ(a().ask("lock 2 5"), "ok 5:r5:5");
  ASSERT_EQ(raisedCode(b().ask("lock 1 3")), kRecordLocked);
  ASSERT_EQ(b().ask("close 2"), "ok");
  ASSERT_EQ(b().ask("close 3"), "ok");
  ASSERT_EQ(raisedCode(b().ask("alter 1 VALUE Amount")), kTableInUse);

  a().kill();
  // The system drops a dead process's locks as it ends; a second is more
  // than enough for any retry.
  std::string answer;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  do {
    answer = b().ask("lock 1 3");
    if (answer.rfind("ok", 0) == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(answer, "ok 3:r3:3");
  EXPECT_EQ(b().ask("open 2 SHARED.ITEMS update lock"), "ok");
  EXPECT_EQ(b().ask("lock 2 5"), "ok 5:r5:5");
  ASSERT_EQ(b().ask("close 2"), "ok");
  EXPECT_EQ(b().ask("alter 1 VALUE Amount"), "ok") << "the killed process's opens are gone too";
}

}  // namespace
}  // namespace qor::test
