// Record locks and exclusive access between handles of one process, through
// the module's typed engine calls.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/engine_fixture.h"

namespace qor::test {
namespace {

using host::kRawRecordLocked;
using host::kRawTableInUse;

constexpr int16_t kLocking = 8;  // open request word 456: every fetch locks its record
// Handles opened with this control take no lock when they fetch.
constexpr int16_t kFree = 2;
constexpr int32_t kExclusiveUpdate = 0x18000008;

// Each test gets its own four-record TOWN, and the handles in a test compete for it within one
// engine.
class EngineLocksTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    makeTown(4);
  }
  // Hides the fixture's openTown, whose first argument is the mode; here the control comes first
  // and the mode defaults to update.
  EngineTableHandle* openTown(int16_t control, int32_t mode = kModeUpdate) {
    EngineTableHandle* handle = nullptr;
    EXPECT_EQ(open("WORK", "TOWN", mode, &handle, nullptr, control), 0);
    return handle;
  }
  // Fetches record `number` by number; word 5 in *fetched.
  int32_t fetch(EngineTableHandle* handle, int32_t number, int32_t intent = kIntentRead,
                int32_t* fetched = nullptr) {
    return move(handle, kPositionNumber, number, intent, fetched);
  }
  int32_t release(EngineTableHandle* handle) {
    CursorRequest request = cursor(handle, kPositionNone);
    return raw(records::releaseRecordLock(&request));
  }
  // Ways a holder of record 2's lock gives it up (named by address in a table).
 public:
  // Public because a test body belongs to a class derived from this one and may not form a pointer
  // to a protected member through the base class name. A handle holds one lock at a time, so
  // fetching record 3 gives up record 2.
  void fetchAnother(EngineTableHandle* holder) { EXPECT_EQ(fetch(holder, 3), 0); }
  void releaseLock(EngineTableHandle* holder) { EXPECT_EQ(release(holder), 0); }
  void closeHolder(EngineTableHandle* holder) { close(holder); }
};

TEST_F(EngineLocksTest, AFetchedRecordIsRefusedToOtherLockingHandlesAndTheCursorStays) {
  EngineTableHandle* first = openTown(kLocking);
  EngineTableHandle* second = openTown(kLocking);
  ASSERT_EQ(fetch(first, 2), 0);
  ASSERT_EQ(fetch(second, 3), 0);
  EXPECT_EQ(fetch(second, 2), kRawRecordLocked);
  // Column 2 holds 23 in record 3 and 22 in record 2, so the value shows which record is current.
  EXPECT_EQ(numeric(second, 2), 23.0) << "the refused fetch left record 3 current";
  int32_t fetched = 0;
  ASSERT_EQ(move(second, kPositionNext, 0, kIntentRead, &fetched), 0);
  EXPECT_EQ(fetched, 4) << "moves go on from where the cursor stayed";
  EXPECT_EQ(move(second, kPositionFirst), 0) << "record 1 is nobody's";
  // From record 1 the next is the locked record 2; the move reports it rather than skipping on to
  // 3.
  EXPECT_EQ(move(second, kPositionNext), kRawRecordLocked) << "a sequential move stops at it too";
}

TEST_F(EngineLocksTest, EachWayOfGivingUpALockFreesTheRecord) {
  struct Case {
    const char* name;
    void (EngineLocksTest::*giveUp)(EngineTableHandle* holder);
  };
  const Case cases[] = {
      {"the next fetch", &EngineLocksTest::fetchAnother},
      {"slot 205/17", &EngineLocksTest::releaseLock},
      {"the close", &EngineLocksTest::closeHolder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh handles for each case keep a lock left by one from deciding the next.
    EngineTableHandle* holder = openTown(kLocking);
    EngineTableHandle* other = openTown(kLocking);
    ASSERT_EQ(fetch(holder, 2), 0);
    ASSERT_EQ(fetch(other, 2), kRawRecordLocked);
    (this->*c.giveUp)(holder);
    EXPECT_EQ(fetch(other, 2), 0);
    EXPECT_EQ(release(other), 0);
    close(other);
    // closeHolder has already closed this handle, and a second close would be refused.
    if (c.giveUp != &EngineLocksTest::closeHolder) close(holder);
  }
}

TEST_F(EngineLocksTest, HandlesWithoutTheControlReadLockedRecordsButCannotChangeThem) {
  EngineTableHandle* holder = openTown(kLocking);
  EngineTableHandle* reader = openTown(kFree);
  ASSERT_EQ(fetch(holder, 2), 0);
  EXPECT_EQ(fetch(reader, 2), 0);
  EXPECT_EQ(numeric(reader, 2), 22.0);
  // The intent decides here: the same record was just read through the same handle, but fetching
  // it for change respects the holder's lock.
  EXPECT_EQ(fetch(reader, 2, kIntentChange), kRawRecordLocked);
  EXPECT_EQ(fetch(reader, 3, kIntentChange), 0);
  EXPECT_EQ(fetch(holder, 3), 0) << "the free handle's change fetch took no lock";
}

TEST_F(EngineLocksTest, ALockingHandleKeepsTheLockOfARecordItRewrites) {
  EngineTableHandle* holder = openTown(kLocking);
  EngineTableHandle* other = openTown(kLocking);
  ASSERT_EQ(fetch(holder, 1), 0);
  double age = 99;
  ASSERT_EQ(raw(engine::storeValue(holder, 2, &age, 8)), 0);
  // No position is given: the rewrite goes to the current record, number 1.
  CursorRequest rewrite = cursor(holder, kPositionNone, 0, kIntentChange);
  ASSERT_EQ(raw(records::rewriteCurrent(&rewrite)), 0);
  EXPECT_EQ(fetch(other, 1), kRawRecordLocked);
  EXPECT_EQ(release(holder), 0);
  // Record 1 must be fetched anew after the release, since the refused fetch above gave this
  // handle no current record.
  ASSERT_EQ(fetch(other, 1), 0);
  EXPECT_EQ(numeric(other, 2), 99.0);
}

TEST_F(EngineLocksTest, ExclusiveAccessNeedsTheOnlyOpenHandle) {
  EngineTableHandle* first = openTown(kFree);
  EngineTableHandle* second = openTown(kFree);
  EXPECT_EQ(raw(engine::setAccessMode(first, kExclusiveUpdate)), kRawTableInUse);
  EngineTableHandle* exclusive = nullptr;
  EXPECT_EQ(open("WORK", "TOWN", kExclusiveUpdate, &exclusive, nullptr, kFree), kRawTableInUse)
      << "an exclusive open while others have the table open";
  close(second);
  // With second closed, first is the only handle left and the same request succeeds. The refused
  // open above added none.
  ASSERT_EQ(raw(engine::setAccessMode(first, kExclusiveUpdate)), 0);
  EngineTableHandle* refused = nullptr;
  EXPECT_EQ(open("WORK", "TOWN", kModeRead, &refused, nullptr, kFree), kRawTableInUse)
      << "no open while one handle has the table exclusively";
  ASSERT_EQ(raw(engine::setAccessMode(first, kModeUpdate)), 0);
  EngineTableHandle* later = openTown(kFree, kModeRead);
  EXPECT_NE(later, nullptr) << "giving up exclusive access lets others in";
}

}  // namespace
}  // namespace qor::test
