// DeleteRecords: the records named by bookmarks are deleted; every record is
// tried and gets a code, and the call fails only when none could be deleted.
#include "2_framework/error_kind_table.h"
#include "tests/support/request_spy.h"
#include "tests/support/write_fixture.h"

namespace qor::test {
namespace {

using harness::OpenSpec;
using Codes = std::optional<std::vector<int32_t>>;
// Matches none of the specific codes in the table of failing records, so it stands for any other
// failure.
constexpr int32_t kFailure = static_cast<int32_t>(0x8001F999);
// An array that is there but has no elements. It differs from the null recordStatus that a refused
// call leaves.
const Codes kEmptyCodes = std::vector<int32_t>{};

// Each test starts with WORK.PEOPLE open for update. The output says what DeleteRecords reports,
// and live() reads from the table itself what was really deleted.
class DeleteRecordsTest : public WriteFixture {
 protected:
  void SetUp() override {
    // The base class goes first because openPeople relies on what it sets up. If the open fails,
    // the fatal assertion keeps the test body from running.
    WriteFixture::SetUp();
    ASSERT_EQ(openPeople(OpenSpec{.openMode = kModeUpdate}), 0);
  }

  // A fresh WORK.PEOPLE with its three records, opened for update.
  void reopenFresh(OpenSpec open = OpenSpec{.openMode = kModeUpdate}) {
    // The DataSet is closed before its table is made again, and a new one opens the new table.
    closeDataSet();
    makePeople();
    newDataSet();
    ASSERT_EQ(openPeople(open), 0);
  }

  // Numbers of the live records of WORK.PEOPLE.
  std::vector<int32_t> live() {
    std::vector<int32_t> numbers;
    // Record numbers start at 1, and a deleted record keeps its number. After deleting 3 and 1,
    // the loop still visits all three and returns only 2.
    for (int32_t n = 1; n <= table().physicalCount(); ++n)
      if (table().isLive(n)) numbers.push_back(n);
    return numbers;
  }
};

TEST_F(DeleteRecordsTest, DeletesEveryRecordNamed) {
  // Locks a record that is not among those deleted, so the lock ends because of the delete call
  // and not because its record is gone.
  ASSERT_EQ(lockRecord(2), 0);
  ChangeOutput& out = remove(bookmarks({3, 1}));
  ASSERT_EQ(out.result, 0);
  EXPECT_EQ(out.status, 0);
  // When every record succeeds the array is empty; it does not hold one 0 per bookmark.
  EXPECT_EQ(codesOf(out.recordStatus), kEmptyCodes);
  EXPECT_EQ(live(), (std::vector<int32_t>{2}));
  EXPECT_EQ(table().logicalCount(), 1);
  // Any delete of at least one bookmark ends the lock; its buffer stays for the next.
  EXPECT_EQ(state()->recordLocked, 0);
  EXPECT_NE(state()->lockedBookmark, nullptr);
}

TEST_F(DeleteRecordsTest, BookmarksDeliveredByAddRecordsNameTheRecordsToDelete) {
  StoredArrays in = stored({{"Dave", 52, 1.9, "Lund"}, {"Eve", 38, 1.65, "Malmo"}});
  AddOutput& added = add(kKeyStored, in.numeric, nullptr, in.character);
  ASSERT_EQ(added.result, 0);
  ChangeOutput& out = remove(added.bookmarks);
  ASSERT_EQ(out.result, 0);
  EXPECT_EQ(codesOf(out.recordStatus), kEmptyCodes);
  // The added records became 4 and 5, so exactly the first three remain.
  EXPECT_EQ(live(), (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(DeleteRecordsTest, EachRecordIsPositionedByItsBookmark) {
  ContextArray* marks = bookmarks({3, 1});
  // Installed after the open and after the bookmarks are made, so it sees only the cursor calls of
  // the delete.
  RequestSpy spy(host_);
  ASSERT_EQ(remove(marks).result, 0);
  ASSERT_EQ(spy.cursors.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const CursorRequest& r = spy.cursors[i].request;
    EXPECT_EQ(spy.cursors[i].slot, kEnginePosition) << i;
    EXPECT_EQ(r.table, state()->table) << i;
    EXPECT_EQ(r.intent, kIntentChange) << i;
    EXPECT_EQ(r.positioningMode, kPositionBookmark) << i;
    // The request points into the caller's own array, eight bytes further for each record, and
    // follows the given order: 3 first, then 1.
    EXPECT_EQ(r.targetBookmark, elements<uint8_t>(marks) + 8 * i) << i;
  }
}

TEST_F(DeleteRecordsTest, EachFailingRecordGetsItsCodeAndTheOthersAreDeleted) {
  struct Case {
    const char* what;
    uint32_t vector;
    uint32_t slot;
    int32_t code;
    int32_t recordCode;
  };
  // The record code depends on the step as well as on the engine's code. kRawNoRecord gives 5 when
  // positioning but 8 when deleting, and kRawNotOffsetAddressable gives 8 when positioning but 5
  // when deleting.
  const Case cases[] = {
      {"locked elsewhere", kEngineVector, kEnginePosition, static_cast<int32_t>(0x8041F835), 6},
      {"not addressable", kEngineVector, kEnginePosition, host::kRawNotOffsetAddressable, 8},
      {"not available", kEngineVector, kEnginePosition, static_cast<int32_t>(0x8081F831), 9},
      {"invalid bookmark", kEngineVector, kEnginePosition, host::kRawNoRecord, 5},
      {"other positioning failure", kEngineVector, kEnginePosition, kFailure, 5},
      {"not deletable", kRecordServiceVector, kRecordDelete, static_cast<int32_t>(0x8041F836), 6},
      {"no record to delete", kRecordServiceVector, kRecordDelete, host::kRawNoRecord, 8},
      {"other delete failure", kRecordServiceVector, kRecordDelete,
       host::kRawNotOffsetAddressable, 5},
  };
  for (const Case& c : cases) {
    reopenFresh();
    ContextArray* marks = bookmarks({1, 2, 3});
    call()->status = 77;
    // The second call belongs to record 2, so the codes read 0, the case's code, 0. Record 3 is
    // still tried after the failure.
    host_.slotFailures().failNth(c.vector, c.slot, 2, c.code);
    ChangeOutput& out = remove(marks);
    host_.slotFailures().clear();
    EXPECT_EQ(out.result, 0) << c.what;
    EXPECT_EQ(out.status, 1) << c.what;
    EXPECT_EQ(codesOf(out.recordStatus), (std::vector<int32_t>{0, c.recordCode, 0})) << c.what;
    // As long as one record was deleted, a failing record shows only in its own code and in
    // out.status, and the call's status keeps its marker.
    EXPECT_EQ(call()->status, 77) << c.what;
    EXPECT_EQ(live(), (std::vector<int32_t>{2})) << c.what;
  }
}

TEST_F(DeleteRecordsTest, ARecordAnotherDataSetHoldsIsLeftWithCodeSix) {
  harness::DataSetHarness holder(host_.callOwner());
  ASSERT_EQ(holder.open(ctx_, OpenSpec{.member = "PEOPLE",
                                       .openMode = kModeUpdate,
                                       .updateNeedsLock = true}),
            0);
  ContextArray* start = ctx_.bytes(bookmarkOf(2));
  ContextArray* values[3] = {};
  // A real lock, held by another DataSet, in place of an injected code. The values it delivers are
  // not needed and are released at once.
  ASSERT_EQ(raw(LockRecord(holder.component(), call(), 0, kKeyStored, start, &values[0],
                           &values[1], &values[2])),
            0);
  ctx_.release(start);
  for (ContextArray* array : values) ctx_.release(array);

  ChangeOutput& out = remove(bookmarks({1, 2, 3}));
  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(codesOf(out.recordStatus), (std::vector<int32_t>{0, 6, 0}));
  EXPECT_EQ(live(), (std::vector<int32_t>{2}));
  // Closed only after the delete, since the lock must hold while record 2 is tried.
  holder.close(ctx_);
}

TEST_F(DeleteRecordsTest, SecondOfTwoUnavailableLeavesTheFirstDeleted) {
  // This code differs from the one in the table above only in bit 23 and gives the same 9.
  host_.slotFailures().failNth(kEngineVector, kEnginePosition, 2,
                               static_cast<int32_t>(0x8001F831));
  ChangeOutput& out = remove(bookmarks({1, 2}));
  host_.slotFailures().clear();
  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(codesOf(out.recordStatus), (std::vector<int32_t>{0, 9}));
  EXPECT_EQ(live(), (std::vector<int32_t>{2, 3}));
}

TEST_F(DeleteRecordsTest, RecordsAlreadyDeletedAreInvalidBookmarks) {
  ASSERT_EQ(remove(bookmarks({2})).result, 0);
  ChangeOutput& again = remove(bookmarks({2}));
  // The only bookmark fails, so nothing was deleted and the whole call fails with a text. The
  // record codes are then empty, not a single 5.
  EXPECT_EQ(again.result, kResultErrorText);
  EXPECT_EQ(ctx_.errorText(), "ERROR: Invalid bookmark specified.");
  EXPECT_EQ(codesOf(again.recordStatus), kEmptyCodes);
  EXPECT_EQ(live(), (std::vector<int32_t>{1, 3}));
}

TEST_F(DeleteRecordsTest, OnlyWholeBookmarksCount) {
  struct Case {
    const char* what;
    std::vector<int32_t> numbers;
    int32_t extra;
    std::vector<int32_t> live;
    int32_t locked;  // recordLocked afterwards
  };
  // A bookmark has 8 bytes. Record 2 plus 4 extra bytes make 12, which is one whole bookmark, and
  // the rest is ignored. Seven bytes make none: the call succeeds, touches no table and leaves the
  // lock in place.
  const Case cases[] = {
      {"one and a half bookmarks", {2}, 4, {1, 3}, 0},
      {"no bookmark", {}, 0, {1, 2, 3}, 1},
      {"less than one bookmark", {}, 7, {1, 2, 3}, 1},
  };
  for (const Case& c : cases) {
    reopenFresh();
    // Locked in every round so that recordLocked shows whether the delete counted as one.
    ASSERT_EQ(lockRecord(1), 0);
    ContextArray* marks = bookmarks(c.numbers, c.extra);
    host_.calls().clear();
    ChangeOutput& out = remove(marks);
    EXPECT_EQ(out.result, 0) << c.what;
    EXPECT_EQ(out.status, 0) << c.what;
    EXPECT_EQ(codesOf(out.recordStatus), kEmptyCodes) << c.what;
    EXPECT_EQ(live(), c.live) << c.what;
    EXPECT_EQ(state()->recordLocked, c.locked) << c.what;
    if (c.numbers.empty()) {
      EXPECT_EQ(tableCalls(), 0) << c.what;
    }
  }
}

TEST_F(DeleteRecordsTest, NeedsNoLockEvenWhenUpdatesDo) {
  // No record is locked beforehand, although this DataSet requires a lock for updates.
  reopenFresh(OpenSpec{.openMode = kModeUpdate, .updateNeedsLock = true});
  ChangeOutput& out = remove(bookmarks({2}));
  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(live(), (std::vector<int32_t>{1, 3}));
}

TEST_F(DeleteRecordsTest, ReadOnlyDataSetRefusesWithTextAndDeletesNothing) {
  // readOnly decides here even though the open mode asks for update.
  reopenFresh(OpenSpec{.openMode = kModeUpdate, .readOnly = true});
  ContextArray* marks = bookmarks({1});
  call()->status = 77;
  host_.calls().clear();
  ChangeOutput& out = remove(marks);
  EXPECT_EQ(out.result, kResultErrorText);
  EXPECT_EQ(out.status, 0);
  // Refused before any output is made, so the array is null and not empty.
  EXPECT_EQ(out.recordStatus, nullptr);
  EXPECT_EQ(call()->status, 77);
  EXPECT_EQ(call()->errorKind, errorKindRecord(kErrorReadOnly));
  EXPECT_EQ(ctx_.errorText().size(), 106u);
  EXPECT_EQ(tableCalls(), 0);
  EXPECT_EQ(live(), (std::vector<int32_t>{1, 2, 3}));
}

}  // namespace
}  // namespace qor::test
