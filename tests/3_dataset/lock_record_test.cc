// LockRecord: one record in one-dimensional arrays, held as the locked record.
#include "host/format_service/format_service.h"
#include "tests/support/read_fixture.h"

namespace qor::test {
namespace {

using harness::OpenSpec;

// Fixture with WORK.PEOPLE opened so that a record must be locked before it is updated. A test
// locks through lock(), then looks into the DataSet's own state with state() and locked() and
// compares it with bookmarks asked straight from the engine. The arrays of a lock belong to the
// test until releaseLock() gives them back.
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

  // An empty bookmark is passed as a null array, which leaves the start to the flags and the
  // current position. The bookmark array is given back before returning, so a block count taken
  // around lock() shows only what the call itself left behind.
  LockOutput lock(int32_t flags, int32_t bindKey, const std::vector<uint8_t>& bookmark = {}) {
    ContextArray* start = bookmark.empty() ? nullptr : ctx_.bytes(bookmark);
    LockOutput out;
    out.result = raw(LockRecord(component(), call(), flags, bindKey, start, &out.characterValues,
                            &out.numericValues, &out.missingNumericValues));
    if (start != nullptr) release(start);
    return out;
  }

  // Null arrays are skipped, so the output of a refused lock can be passed too. Resetting `out`
  // means a second call finds nothing left to release.
  void releaseLock(LockOutput& out) {
    for (ContextArray* array : {out.characterValues, out.numericValues, out.missingNumericValues})
      if (array != nullptr) release(array);
    out = LockOutput{};
  }

  // Asks the engine directly, so the expected bytes do not depend on the DataSet methods under
  // test.
  std::vector<uint8_t> bookmarkOf(int32_t number) {
    return host_.engine().findTable("WORK", "PEOPLE")->bookmark(number);
  }
  // Copies the 8 bytes, so the result outlasts a later lock that overwrites the buffer. It needs a
  // buffer to exist; where none is expected, the test compares the pointer itself.
  std::vector<uint8_t> locked() {
    return std::vector<uint8_t>(state()->lockedBookmark, state()->lockedBookmark + 8);
  }
};

TEST_F(LockRecordTest, LocksTheRecordOfTheBookmarkInOneDimensionalArrays) {
  LockOutput out = lock(kReadMissingCodes, kKeyStored, bookmarkOf(2));
  ASSERT_EQ(out.result, 0);
  // A one-dimensional array has its column count in firstExtent and 0 in secondExtent. PEOPLE
  // gives two character and two numeric values here, so both counts are 2 and not the 1 of a
  // single row.
  EXPECT_EQ(out.characterValues->firstExtent, 2);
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
  // The address is kept across the read: the read clears recordLocked, but the buffer stays and
  // the next lock writes its bookmark into the same 8 bytes.
  uint8_t* buffer = state()->lockedBookmark;
  read(0, kKeyStored, 1);
  EXPECT_EQ(state()->recordLocked, 0);
  LockOutput second = lock(0, kKeyStored, bookmarkOf(3));
  ASSERT_EQ(second.result, 0);
  EXPECT_EQ(state()->lockedBookmark, buffer);
  EXPECT_EQ(locked(), bookmarkOf(3));
  EXPECT_EQ(state()->recordLocked, 1);
  releaseLock(first);
  releaseLock(second);
}

TEST_F(LockRecordTest, KeyOneAnswersThreeAndKeepsTheLock) {
  LockOutput held = lock(0, kKeyStored, bookmarkOf(1));
  // Empties the call record so that the engine calls counted below are those of the refused lock
  // alone.
  host_.calls().clear();
  LockOutput refused = lock(0, kKeyReserved, bookmarkOf(2));
  EXPECT_EQ(refused.result, kResultBadBindKey);
  EXPECT_EQ(refused.characterValues, nullptr);
  EXPECT_EQ(state()->recordLocked, 1);
  // No engine call at all shows that the key is refused before the position moves, which is why
  // the lock on record 1 can stay.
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

// A lock that finds no record fails: no values, no lock, and a code the
// caller cannot take for success.
TEST_F(LockRecordTest, NoRecordFoundFailsAndLocksNothing) {
  struct Case {
    const char* what;
    bool pastTheEnd;  // else: the bookmark of a deleted record
  };
  for (const Case& c : {Case{"past the end", true}, Case{"deleted record", false}}) {
    newDataSet();
    ASSERT_EQ(openPeople(OpenSpec{.updateNeedsLock = true}), 0);
    // Holding record 1 first gives the buffer known bytes, so the checks below can tell an
    // untouched buffer from a rewritten one.
    LockOutput held = lock(0, kKeyStored, bookmarkOf(1));
    ASSERT_EQ(held.result, 0);
    uint8_t* buffer = state()->lockedBookmark;
    std::vector<uint8_t> start;
    // The read goes on from record 1 and asks for 5 rows where two are left, so it stops past the
    // end. It also ends the lock. In the other case no read comes between, so the failing
    // LockRecord itself has to clear recordLocked.
    if (c.pastTheEnd) {
      read(0, kKeyStored, 5);
    } else {
      host_.engine().deleteRecord(*host_.engine().findTable("WORK", "PEOPLE"), 2);
      start = bookmarkOf(2);
    }
    // Counted while the arrays of `held` are still out, so the comparison covers the failing lock
    // alone.
    int64_t blocksBefore = host_.liveBlocks();
    call()->status = 0;
    LockOutput out = lock(kReadMissingCodes, kKeyStored, start);
    // The code does not fit a positive int32_t; the cast gives the negative number that both the
    // result and the call's status hold.
    EXPECT_EQ(out.result, static_cast<int32_t>(0x8001F80B)) << c.what;
    EXPECT_EQ(call()->status, static_cast<int32_t>(0x8001F80B)) << c.what;
    EXPECT_EQ(out.characterValues, nullptr) << c.what;
    EXPECT_EQ(out.numericValues, nullptr) << c.what;
    EXPECT_EQ(out.missingNumericValues, nullptr) << c.what;
    EXPECT_EQ(state()->recordLocked, 0) << c.what;
    // The buffer still holds record 1 although no lock is left: recordLocked tells whether a lock
    // is held, the bytes alone do not.
    EXPECT_EQ(state()->lockedBookmark, buffer) << c.what;
    EXPECT_EQ(locked(), bookmarkOf(1)) << c.what;
    EXPECT_EQ(host_.liveBlocks(), blocksBefore) << c.what;
    releaseLock(held);
  }
}

// The engine's bookmark lasts only until its next call; the values of the
// record take many calls after the fetch.
TEST_F(LockRecordTest, TheLockedBookmarkIsTheFetchedRecordsAfterItsValues) {
  ASSERT_EQ(read(kReadFromFirst, kKeyFormatted, 1).result, 0);  // Alice; formats loaded
  LockOutput out = lock(kReadMissingCodes, kKeyStoredAndFormatted);
  ASSERT_EQ(out.result, 0);
  EXPECT_STREQ(elements<char*>(out.characterValues)[0], "Bob");
  EXPECT_EQ(locked(), bookmarkOf(2));
  releaseLock(out);
}

TEST_F(LockRecordTest, CodesAndFormattedTextsInOneDimension) {
  host::Table& table = *host_.engine().findTable("WORK", "PEOPLE");
  // A fourth record whose two numbers are missing with different codes, '.' and 'C', so that
  // swapped or merged codes would show.
  host_.engine().appendRecord(table, {std::string("Dora"), host::missingValue('.'),
                                      std::string("x4"), host::missingValue('C'),
                                      std::string("Hamar")});
  for (int32_t key : {kKeyFormatted, kKeyStoredAndFormatted}) {
    // The row from the ordinary read is the reference. Both calls start from the last record, so
    // the lock lands on the same record 4 and its element k must equal the row's text in column k.
    ReadOutput& row = read(kReadFromLast | kReadMissingCodes, key, 1);
    ASSERT_EQ(row.result, 0) << key;
    LockOutput out = lock(kReadFromLast | kReadMissingCodes, key);
    ASSERT_EQ(out.result, 0) << key;
    // One element per column, no rows.
    ASSERT_EQ(out.characterValues->firstExtent, row.characterValues->secondExtent) << key;
    EXPECT_EQ(out.characterValues->secondExtent, 0) << key;
    for (int32_t k = 0; k < out.characterValues->firstExtent; ++k)
      EXPECT_EQ(elements<char*>(out.characterValues)[k], row.text(0, k)) << key << " " << k;
    ASSERT_EQ(out.missingNumericValues->firstExtent, 2) << key;
    EXPECT_EQ(elements<uint8_t>(out.missingNumericValues)[0], 32) << key;
    EXPECT_EQ(elements<uint8_t>(out.missingNumericValues)[1], 35) << key;
    // Through the formatted key the numbers arrive as texts, so the numeric array is empty, while
    // the missing codes still come for both numeric columns.
    EXPECT_EQ(out.numericValues->firstExtent, key == kKeyFormatted ? 0 : 2) << key;
    EXPECT_EQ(locked(), bookmarkOf(4)) << key;
    releaseLock(out);
  }
}

TEST_F(LockRecordTest, ADataSetWithoutTableAnswersEightAndLocksNothing) {
  // Closes the engine's table behind the DataSet's back; the pointer is cleared next so that the
  // state does not keep a closed handle.
  ASSERT_EQ(engine::closeTable(state()->table), 0);
  state()->table = nullptr;
  host_.calls().clear();
  int64_t blocksBefore = host_.liveBlocks();
  // Flags, key and bookmark would all do for an open table, which leaves the missing table as the
  // reason for the refusal.
  LockOutput out = lock(kReadFromFirst, kKeyStored, bookmarkOf(1));
  EXPECT_EQ(out.result, kResultNotEntered);
  EXPECT_EQ(out.characterValues, nullptr);
  EXPECT_EQ(state()->recordLocked, 0);
  EXPECT_EQ(state()->lockedBookmark, nullptr);
  EXPECT_EQ(host_.liveBlocks(), blocksBefore);
  EXPECT_TRUE(host_.calls().calls().empty());
}

// A second DataSet over WORK.PEOPLE opened with updateNeedsLock, as another
// client of the same table.
class SecondLocker {
 public:
  SecondLocker(host::Host& host, host::HostContext& ctx) : ctx_(ctx), dataset_(host.callOwner()) {
    // EXPECT and not ASSERT, because a fatal assertion returns from its function and cannot be
    // used in a constructor.
    EXPECT_EQ(dataset_.open(ctx_, OpenSpec{.member = "PEOPLE",
                                           .openMode = kModeUpdate,
                                           .updateNeedsLock = true}),
              0);
  }
  ~SecondLocker() { dataset_.close(ctx_); }
  // Gives the values back at once; the lock does not depend on them, as the DataSet keeps its own
  // copy of the bookmark.
  int32_t lock(const std::vector<uint8_t>& bookmark) {
    ContextArray* start = ctx_.bytes(bookmark);
    ContextArray* values[3] = {};
    int32_t rc = raw(LockRecord(dataset_.component(), ctx_.get(), 0, kKeyStored, start,
                                &values[0], &values[1], &values[2]));
    ctx_.release(start);
    for (ContextArray* array : values)
      if (array != nullptr) ctx_.release(array);
    return rc;
  }
  DataSetState* state() { return dataset_.state(); }

 private:
  host::HostContext& ctx_;
  harness::DataSetHarness dataset_;
};

TEST_F(LockRecordTest, ARecordAnotherDataSetLockedIsRefusedUntilItMovesOn) {
  LockOutput mine = lock(0, kKeyStored, bookmarkOf(2));
  ASSERT_EQ(mine.result, 0);
  // Giving back the arrays does not give up the record: the refusal below still meets this lock.
  releaseLock(mine);
  SecondLocker other(host_, ctx_);
  call()->status = 0;
  EXPECT_NE(other.lock(bookmarkOf(2)), 0);
  // The mask keeps the top bit and the low 22 bits and drops bits 22 to 30 of the status before
  // comparing.
  EXPECT_EQ(static_cast<uint32_t>(call()->status) & 0x803FFFFF, 0x8001F835u)
      << "the engine's record-locked code is raised";
  EXPECT_EQ(other.state()->recordLocked, 0);
  EXPECT_EQ(other.lock(bookmarkOf(3)), 0) << "another record is free";

  // A DataSet holds one locked record at a time, so locking record 1 frees record 2 for the other
  // one.
  LockOutput next = lock(0, kKeyStored, bookmarkOf(1));
  ASSERT_EQ(next.result, 0) << "moving on gives record 2 up";
  releaseLock(next);
  EXPECT_EQ(other.lock(bookmarkOf(2)), 0);
  EXPECT_EQ(other.state()->recordLocked, 1);
}

}  // namespace
}  // namespace qor::test
