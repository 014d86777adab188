// LockRecord: one record in one-dimensional arrays, held as the locked record.
#include "tests/support/failure_sweeps.h"
#include "tests/support/read_fixture.h"

namespace qor::test {
namespace {

using harness::OpenSpec;

// Every test begins with PEOPLE already open for locking. lock() calls LockRecord and gathers its
// three output arrays, releaseLock() gives them back, and the checks read the lock from the state:
// recordLocked and the bookmark bytes behind lockedBookmark.
class LockRecordTest : public ReadFixture {
 protected:
  void SetUp() override {
    ReadFixture::SetUp();
    ASSERT_EQ(openPeople(OpenSpec{.updateNeedsLock = true, .trimCharacterValues = true}), 0);
  }

  struct LockOutput {
    int32_t result = -99;
    ContextArray* characterValues = nullptr;
    ContextArray* numericValues = nullptr;
    ContextArray* missingNumericValues = nullptr;
  };

  LockOutput lock(int32_t flags, int32_t bindKey, const std::vector<uint8_t>& bookmark = {}) {
    // An empty bookmark becomes a null start, which leaves the choice of the record to the flags.
    ContextArray* start = bookmark.empty() ? nullptr : ctx_.bytes(bookmark);
    LockOutput out;
    out.result = LockRecord(component(), call(), flags, bindKey, start, &out.characterValues,
                            &out.numericValues, &out.missingNumericValues);
    if (start != nullptr) release(start);
    return out;
  }

  void releaseLock(LockOutput& out) {
    for (ContextArray* array : {out.characterValues, out.numericValues, out.missingNumericValues})
      if (array != nullptr) release(array);
    // The reset makes a second release harmless and clears the last attempt's pointers before a
    // sweep goes on.
    out = LockOutput{};
  }

  std::vector<uint8_t> bookmarkOf(int32_t number) {
    return host_.engine().findTable("WORK", "PEOPLE")->bookmark(number);
  }
  std::vector<uint8_t> locked() {
    // Copies eight bytes without a null check, so it may be called only after a record has been
    // locked.
    return std::vector<uint8_t>(state()->lockedBookmark, state()->lockedBookmark + 8);
  }
};

TEST_F(LockRecordTest, LocksTheRecordOfTheBookmarkInOneDimensionalArrays) {
  LockOutput out = lock(kReadMissingCodes, kKeyStored, bookmarkOf(2));
  ASSERT_EQ(out.result, 0);
  EXPECT_EQ(out.characterValues->firstExtent, 2);
  // The second extent is 0 in a one-dimensional array, even though one record with two text
  // columns could be seen as a 1 by 2 matrix.
  EXPECT_EQ(out.characterValues->secondExtent, 0);
  EXPECT_STREQ(elements<char*>(out.characterValues)[0], "Bob");
  EXPECT_STREQ(elements<char*>(out.characterValues)[1], "Bergen");
  EXPECT_EQ(elements<double>(out.numericValues)[0], 45.0);
  EXPECT_EQ(out.missingNumericValues->firstExtent, 2);
  EXPECT_EQ(state()->recordLocked, 1);
  EXPECT_EQ(locked(), bookmarkOf(2));
  EXPECT_EQ(state()->lastDirection, kPositionNext);
  releaseLock(out);
}

TEST_F(LockRecordTest, AReadEndsTheLockAndASecondLockReusesTheBuffer) {
  LockOutput first = lock(0, kKeyStored, bookmarkOf(1));
  uint8_t* buffer = state()->lockedBookmark;
  read(0, kKeyStored, 1);
  EXPECT_EQ(state()->recordLocked, 0);
  LockOutput second = lock(0, kKeyStored, bookmarkOf(3));
  ASSERT_EQ(second.result, 0);
  // Ending the lock clears the flag but keeps the bookmark buffer, and the next lock writes into
  // the same memory.
  EXPECT_EQ(state()->lockedBookmark, buffer);
  EXPECT_EQ(locked(), bookmarkOf(3));
  EXPECT_EQ(state()->recordLocked, 1);
  releaseLock(first);
  releaseLock(second);
}

TEST_F(LockRecordTest, KeyOneAnswersThreeAndKeepsTheLock) {
  LockOutput held = lock(0, kKeyStored, bookmarkOf(1));
  host_.calls().clear();
  LockOutput refused = lock(0, kKeyReserved, bookmarkOf(2));
  EXPECT_EQ(refused.result, kResultBadBindKey);
  EXPECT_EQ(refused.characterValues, nullptr);
  EXPECT_EQ(state()->recordLocked, 1);
  // The refusal comes before any engine call, and the earlier lock stays as it was.
  EXPECT_EQ(host_.calls().countVector(kEngineVector), 0);
  releaseLock(held);
}

TEST_F(LockRecordTest, StartChosenByFlagsLocksTheRecordFetched) {
  LockOutput last = lock(kReadFromLast, kKeyStored);
  ASSERT_EQ(last.result, 0);
  EXPECT_STREQ(elements<char*>(last.characterValues)[0], "Carol");
  EXPECT_EQ(state()->recordLocked, 1);
  EXPECT_EQ(locked(), bookmarkOf(3));
  releaseLock(last);
}

TEST_F(LockRecordTest, NoRecordFetchedLocksNothing) {
  read(0, kKeyStored, 5);  // past the end
  LockOutput out = lock(0, kKeyStored);
  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(state()->recordLocked, 0);
  // No bookmark buffer is made as long as no record has been locked.
  EXPECT_EQ(state()->lockedBookmark, nullptr);
  releaseLock(out);
}

TEST_F(LockRecordTest, EveryAllocationFailureLocksNothingAndStoresNothing) {
  LockOutput out;
  int64_t failures = runAllocationSweep(host_, {
      .arrange =
          [&] {
            newDataSet();
            ASSERT_EQ(openPeople(OpenSpec{.updateNeedsLock = true}), 0);
            // Whatever the bind keys allocate is there before act starts, so it does not count as
            // something the failed lock left behind.
            ASSERT_EQ(ensureBindKeys(component()), 0);
          },
      .act = [&] { out = lock(kReadFromFirst | kReadMissingCodes, kKeyStored); },
      .check =
          [&](const AllocationAttempt& attempt) {
            EXPECT_EQ(out.result, kResultNoStorage);
            EXPECT_EQ(out.characterValues, nullptr);
            EXPECT_EQ(state()->recordLocked, 0);
            EXPECT_EQ(host_.liveBlocks(), attempt.liveBlocksBefore);
          },
      .dispose =
          [&] {
            releaseLock(out);
            closeDataSet();
          },
  });
  // At least four allocations must have been failed, which keeps the sweep from passing on little
  // or nothing.
  EXPECT_GT(failures, 3);
}

}  // namespace
}  // namespace qor::test
