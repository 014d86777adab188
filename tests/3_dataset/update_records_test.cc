// UpdateRecords: the flagged cells of the records named by bookmarks are
// rewritten; every record is tried and gets a code, the call fails only when
// no record could be rewritten, and with updateNeedsLock only the locked
// record may be rewritten, which ends its lock.
#include <bit>

#include "2_framework/error_kind_table.h"
#include "host/format_service/format_service.h"
#include "tests/support/request_spy.h"
#include "tests/support/write_fixture.h"

namespace qor::test {
namespace {

using harness::OpenSpec;
using Codes = std::optional<std::vector<int32_t>>;
// Drives UpdateRecords on small tables and compares the result, the status, the record codes and
// the rows left in the table. A test builds the value, flag and code matrices, hands them to
// update() with the bookmarks, and reads the table back; tests with several cases start each from
// a fresh table or DataSet, because a rewrite changes the stored rows. Host failures are planned
// by slot and call number, so arrays are built before a plan is armed. A null status array means
// the call ended before trying a record, an empty one that no record codes are given.
constexpr int32_t kFailure = static_cast<int32_t>(0x8001F999);
// The answer when updateNeedsLock is set and the bookmarks name a record other than the locked
// one, or no record is locked.
constexpr int32_t kLockRequired = static_cast<int32_t>(0x80000809);
constexpr int32_t kVisibleColumns = 4;  // of WORK.PEOPLE
// An optional that holds an empty vector is not equal to an empty optional, so comparing with this
// constant demands an array that exists and has no elements.
const Codes kEmptyCodes = std::vector<int32_t>{};

class UpdateRecordsTest : public WriteFixture {
 protected:
  void SetUp() override {
    WriteFixture::SetUp();
    // updateNeedsLock is left off here; tests of the lock rule reopen the table with
    // reopenFresh(true).
    ASSERT_EQ(openPeople(OpenSpec{.openMode = kModeUpdate}), 0);
  }

  // A fresh WORK.PEOPLE with its three records, opened for update.
  void reopenFresh(bool updateNeedsLock = false) {
    // The old DataSet is closed before makePeople makes the table anew, and only then does a new
    // DataSet open it, so neither rows nor loaded formats nor a lock carry over from the previous
    // case.
    closeDataSet();
    makePeople();
    newDataSet();
    // A failed ASSERT in a helper ends the helper, not the test that called it, so the checks
    // after a failed reopen still run and may fail as a consequence.
    ASSERT_EQ(openPeople(OpenSpec{.openMode = kModeUpdate, .updateNeedsLock = updateNeedsLock}),
              0);
  }

  // Key 2 with every cell written.
  ChangeOutput& updateStored(const ContextArray* marks, const std::vector<Person>& people) {
    StoredArrays in = stored(people);
    return update(marks, kKeyStored, nullptr, in.numeric, nullptr, nullptr, in.character);
  }

  // The rows after records `numbers` (1 to 3) got newPeople_ at the same places.
  std::vector<Row> rowsAfter(const std::vector<int32_t>& numbers) {
    std::vector<Row> expected = peopleRows();
    // Record numbers count from 1 and the vectors from 0. For example, rowsAfter({2}) gives Alice,
    // Ben, Carol: place 1 is taken from newPeople_[1] and the other rows stay as stored.
    for (int32_t n : numbers) expected[static_cast<size_t>(n - 1)] = rowOf(newPeople_[n - 1]);
    return expected;
  }

  // Each cell differs from the stored cell at the same place (Ann, 32, 1.7, Lund against Alice,
  // 31, 1.68, Oslo), so a cell wrongly written or wrongly kept shows in the rows.
  const std::vector<Person> newPeople_ = {{"Ann", 32, 1.7, "Lund"},
                                          {"Ben", 46, 1.83, "Malmo"},
                                          {"Cat", 28, 1.75, "Umea"}};
  // The same people as texts for key 3. They must convert to exactly the values of newPeople_,
  // because tests compare rows written from these texts with rowsAfter().
  const std::vector<Texts> newTexts_ = {{"Ann", "32", "1.7", "Lund"},
                                        {"Ben", "46", "1.83", "Malmo"},
                                        {"Cat", "28", "1.75", "Umea"}};
};

TEST_F(UpdateRecordsTest, FlaggedCellsAreRewrittenAndTheOthersKeptInEitherLayout) {
  for (bool columnMajor : {false, true}) {
    reopenFresh();
    // The layout is chosen before the matrices are made, so that the arrays and the call agree on
    // it.
    ctx_.setColumnMajor(columnMajor);
    // Rows of the input arrays follow the order of the bookmarks, not the record numbers: with
    // bookmarks {1, 3}, the second row belongs to record 3.
    StoredArrays in = stored({newPeople_[0], newPeople_[2]});
    // Record 1: NAME and HEIGHT; record 3: CITY and AGE.
    ContextArray* changedCharacter = byteMatrix(2, 2, {1, 0, 0, 1});
    // The first row {0, 1} flags HEIGHT of record 1 and the second {1, 0} flags AGE of record 3.
    // Both kinds of flags mix set and cleared cells, so swapped rows or columns would change the
    // outcome.
    ContextArray* changedNumeric = byteMatrix(2, 2, {0, 1, 1, 0});
    ChangeOutput& out = update(bookmarks({1, 3}), kKeyStored, changedNumeric, in.numeric,
                               nullptr, changedCharacter, in.character);
    ASSERT_EQ(out.result, 0) << columnMajor;
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(codesOf(out.recordStatus), kEmptyCodes);
    EXPECT_EQ(rows(), (std::vector<Row>{{"Ann", "31", cellText(1.7), "Oslo"},
                                        peopleRows()[1],
                                        {"Carol", "28", cellText(1.74), "Umea"}}))
        << columnMajor;
    EXPECT_EQ(cellText(table().value(1, 3)), "x1");  // the hidden column is never written
  }
}

TEST_F(UpdateRecordsTest, EachRecordIsPositionedByItsBookmarkThenRewritten) {
  // The lock rule is switched on so that the release of the lock appears as the third request
  // below.
  reopenFresh(true);
  ASSERT_EQ(lockRecord(3), 0);
  StoredArrays in = stored({newPeople_[2]});
  ContextArray* marks = bookmarks({3});
  // The spy starts after lockRecord, so the requests that took the lock are not among those it
  // records.
  RequestSpy spy(host_);
  ASSERT_EQ(update(marks, kKeyStored, nullptr, in.numeric, nullptr, nullptr, in.character).result,
            0);
  ASSERT_EQ(spy.cursors.size(), 3u);
  // The order matters: the record is positioned before it is rewritten, and the lock is released
  // after the rewrite. The three requests carry the same table, intent and bookmark.
  const uint32_t slots[] = {kEnginePosition, kRecordRewrite, kRecordReleaseLock};
  for (size_t i = 0; i < 3; ++i) {
    const CursorRequest& r = spy.cursors[i].request;
    EXPECT_EQ(spy.cursors[i].slot, slots[i]) << i;
    EXPECT_EQ(r.table, state()->table) << i;
    EXPECT_EQ(r.intent, kIntentChange) << i;
    EXPECT_EQ(r.positioningMode, kPositionBookmark) << i;
    EXPECT_EQ(r.targetBookmark, elements<uint8_t>(marks)) << i;
  }
  // One store for each visible column; the hidden column gets none.
  EXPECT_EQ(spy.stores.size(), static_cast<size_t>(kVisibleColumns));
}

TEST_F(UpdateRecordsTest, FlagsNotGivenWriteEveryCell) {
  struct Case {
    const char* what;
    bool arrays;  // else no flag arrays at all
  };
  for (const Case& c : {Case{"no arrays", false}, Case{"second extent 0", true}}) {
    reopenFresh();
    // Flags of 0, but in arrays whose second extent of 0 says "not given".
    ContextArray* changedNumeric = c.arrays ? keep(ctx_.bytes({0, 0})) : nullptr;
    ContextArray* changedCharacter = c.arrays ? byteMatrix(0, 0, {}) : nullptr;
    StoredArrays in = stored({newPeople_[1]});
    ChangeOutput& out = update(bookmarks({2}), kKeyStored, changedNumeric, in.numeric, nullptr,
                               changedCharacter, in.character);
    ASSERT_EQ(out.result, 0) << c.what;
    // Had the zero flags been read, Bob's row would have stayed as it was; a full row of Ben shows
    // that they were ignored.
    EXPECT_EQ(rows(), rowsAfter({2})) << c.what;
  }
}

// Cleared flags suppress the stores, not the rewrite: the record is still positioned and rewritten
// once with its old cells, and counts as a success. The values passed are new ones, so a store
// made in spite of the flags would change the row.
TEST_F(UpdateRecordsTest, RecordWithNoFlagSetIsStillRewrittenUnchanged) {
  StoredArrays in = stored({newPeople_[0]});
  host_.calls().clear();
  ChangeOutput& out = update(bookmarks({1}), kKeyStored, byteMatrix(1, 2, {0, 0}), in.numeric,
                             nullptr, byteMatrix(1, 2, {0, 0}), in.character);
  ASSERT_EQ(out.result, 0);
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(codesOf(out.recordStatus), kEmptyCodes);
  EXPECT_EQ(host_.calls().count(kEngineVector, kEngineStoreValue), 0);
  EXPECT_EQ(host_.calls().count(kRecordServiceVector, kRecordRewrite), 1);
  EXPECT_EQ(rows(), peopleRows());
}

TEST_F(UpdateRecordsTest, MissingValueCodesChooseTheValueStored) {
  // The low bits ABCD make this pattern unlike the other missing values below, so the test can
  // tell the host's standard value from a built-in constant.
  const uint64_t standard = 0xFFFFD1000000ABCDull;
  host_.setStandardMissingValue(std::bit_cast<double>(standard));
  for (bool columnMajor : {false, true}) {
    reopenFresh();
    ctx_.setColumnMajor(columnMajor);
    StoredArrays in = stored({{"A", 5, 6, "B"}, {"C", 7, 8, "D"}, {"E", 9, 10, "F"}});
    // Two codes for each record, AGE then HEIGHT. 32 stores the host's standard missing value; 16,
    // 33 and 58 store fixed patterns of their own; 127 and 0 let the number from the array
    // through. From 33 to 58 are 25 steps, and the distinguishing byte falls by the same 25, from
    // BE to A5.
    ContextArray* codes = byteMatrix(3, 2, {32, 16, 33, 58, 127, 0});
    ChangeOutput& out =
        update(bookmarks({1, 2, 3}), kKeyStored, nullptr, in.numeric, codes, nullptr,
               in.character);
    ASSERT_EQ(out.result, 0);
    // Table columns count from 1 and include the hidden one at 3, so AGE is column 2 and HEIGHT is
    // column 4. The bits are compared because missing values are NaNs, which are unequal even to
    // themselves.
    auto bits = [&](int32_t number, int32_t column) {
      return bitsOf(std::get<double>(table().value(number, column)));
    };
    EXPECT_EQ(bits(1, 2), standard);
    EXPECT_EQ(bits(1, 4), 0xFFFFD20000000000ull);
    EXPECT_EQ(bits(2, 2), 0xFFFFBE0000000000ull);
    EXPECT_EQ(bits(2, 4), 0xFFFFA50000000000ull);
    EXPECT_EQ(bits(3, 2), bitsOf(9));
    EXPECT_EQ(bits(3, 4), bitsOf(10));
  }
}

TEST_F(UpdateRecordsTest, KeyThreeTakesEveryFlagFromChangedCharacterValues) {
  for (bool columnMajor : {false, true}) {
    reopenFresh();
    ctx_.setColumnMajor(columnMajor);
    // The flags of AGE and HEIGHT sit at their visible positions 1 and 2;
    // changedNumericValues, which says "no change", is not read.
    ContextArray* changedCharacter = byteMatrix(2, 4, {0, 1, 1, 0, 1, 0, 0, 1});
    ContextArray* changedNumeric = byteMatrix(2, 2, {0, 0, 0, 0});
    ChangeOutput& out =
        update(bookmarks({1, 2}), kKeyFormatted, changedNumeric, nullptr, nullptr,
               changedCharacter, formatted({{"Ann", "1234", "1.7", "Lund"}, newTexts_[1]}));
    ASSERT_EQ(out.result, 0) << columnMajor;
    EXPECT_EQ(codesOf(out.recordStatus), kEmptyCodes);
    // AGE reads the 3 characters of its informat width.
    EXPECT_EQ(rows(), (std::vector<Row>{{"Alice", "123", cellText(1.7), "Oslo"},
                                        {"Ben", "45", cellText(1.82), "Malmo"},
                                        peopleRows()[2]}))
        << columnMajor;
  }
}

TEST_F(UpdateRecordsTest, InputFormatsAndBufferAreSharedWithAddRecords) {
  // This call loads the input formats and makes the conversion buffer; the update that follows
  // must find both in the state and use them again.
  AddOutput& added = add(kKeyFormatted, nullptr, nullptr, formatted({newTexts_[0]}));
  ASSERT_EQ(added.result, 0);
  uint8_t* buffer = state()->recordBuffer;
  ContextArray* texts = formatted({newTexts_[2]});
  // Counted after the texts are made, so the difference at the end belongs to the update alone.
  int64_t blocks = host_.liveBlocks();
  host_.calls().clear();
  ChangeOutput& out =
      update(added.bookmarks, kKeyFormatted, nullptr, nullptr, nullptr, nullptr, texts);
  ASSERT_EQ(out.result, 0);
  EXPECT_EQ(host_.calls().count(kFormatServiceVector, kFormatLoad), 0);
  EXPECT_EQ(state()->recordBuffer, buffer);
  EXPECT_EQ(host_.liveBlocks(), blocks + 1);  // only the empty status array
  // The added record is the fourth, and its bookmark from AddRecords is accepted by UpdateRecords
  // as it stands.
  EXPECT_EQ(row(4), rowOf(newPeople_[2]));
}

TEST_F(UpdateRecordsTest, KeyThreeSetUpFailuresAreRaisedWithTheStatusArrayUnfilled) {
  struct Case {
    const char* what;
    bool failLoad;  // else the conversion buffer's allocation
    int32_t result;
    bool bufferMade;
  };
  const Case cases[] = {
      {"input formats not loaded", true, kFailure, true},
      {"no storage for the conversion buffer", false, raw(kResultNoStorage), false},
  };
  for (const Case& c : cases) {
    reopenFresh();
    // The arrays are made before a failure is planned, so their own allocations do not use up its
    // count. With failNth(2), the status array is the first allocation of the call and the
    // conversion buffer the second.
    ContextArray* texts = formatted(newTexts_);
    ContextArray* marks = bookmarks({1, 2, 3});
    call()->status = 0;
    // The buffer comes before the formats; the status array before both.
    if (c.failLoad) host_.slotFailures().failNth(kFormatServiceVector, kFormatLoad, 1, kFailure);
    else host_.allocationPlan().failNth(2);
    ChangeOutput& out = update(marks, kKeyFormatted, nullptr, nullptr, nullptr, nullptr, texts);
    // Both plans are removed at once, so that reading the table back cannot run into them.
    host_.slotFailures().clear();
    host_.allocationPlan().clear();
    EXPECT_EQ(out.result, c.result) << c.what;
    EXPECT_EQ(call()->status, c.result) << c.what;
    // The three zeros do not mean success: no record was tried, as the unchanged rows show. Here
    // the result tells the failure, not the codes.
    EXPECT_EQ(codesOf(out.recordStatus), (std::vector<int32_t>{0, 0, 0})) << c.what;
    EXPECT_EQ(out.status, 0) << c.what;
    // A buffer made before the formats failed to load stays in the state, while informatsLoaded
    // remains 0.
    EXPECT_EQ(state()->recordBuffer != nullptr, c.bufferMade) << c.what;
    EXPECT_EQ(state()->informatsLoaded, 0) << c.what;
    EXPECT_EQ(rows(), peopleRows()) << c.what;
  }
}

TEST_F(UpdateRecordsTest, EachFailingRecordGetsItsCodeAndTheOthersAreRewritten) {
  struct Case {
    const char* what;
    uint32_t vector;
    uint32_t slot;
    // Positioning and rewriting happen once for a record, so the second record has call 2. Storing
    // happens once for a column, so its first store is call 4 + 1 = 5.
    int64_t nth;  // the call of the second record
    int32_t code;
    int32_t recordCode;
  };
  // The record code depends on the step as well as on the host's code. kRawNoRecord gives 5 when
  // positioning and 8 when rewriting; kRawNotOffsetAddressable gives 8 when positioning and 5 when
  // rewriting. A code not listed for its step falls back to 5.
  const Case cases[] = {
      {"locked elsewhere", kEngineVector, kEnginePosition, 2, static_cast<int32_t>(0x8041F835),
       6},
      {"not addressable", kEngineVector, kEnginePosition, 2, host::kRawNotOffsetAddressable,
       8},
      {"not available", kEngineVector, kEnginePosition, 2, static_cast<int32_t>(0x8081F831), 9},
      {"invalid bookmark", kEngineVector, kEnginePosition, 2, host::kRawNoRecord, 5},
      {"other positioning failure", kEngineVector, kEnginePosition, 2, kFailure, 5},
      {"column store", kEngineVector, kEngineStoreValue, kVisibleColumns + 1, kFailure, 5},
      {"not rewritable", kRecordServiceVector, kRecordRewrite, 2,
       static_cast<int32_t>(0x8041F836), 6},
      {"no record to rewrite", kRecordServiceVector, kRecordRewrite, 2, host::kRawNoRecord, 8},
      {"other rewrite failure", kRecordServiceVector, kRecordRewrite, 2,
       host::kRawNotOffsetAddressable, 5},
  };
  for (const Case& c : cases) {
    reopenFresh();
    StoredArrays in = stored(newPeople_);
    ContextArray* marks = bookmarks({1, 2, 3});
    // 77 is a marker: when some records succeed, the failures of the others are told by out.status
    // and the record codes, and the call status must stay untouched.
    call()->status = 77;
    host_.calls().clear();
    host_.slotFailures().failNth(c.vector, c.slot, c.nth, c.code);
    ChangeOutput& out =
        update(marks, kKeyStored, nullptr, in.numeric, nullptr, nullptr, in.character);
    host_.slotFailures().clear();
    EXPECT_EQ(out.result, 0) << c.what;
    EXPECT_EQ(out.status, 1) << c.what;
    EXPECT_EQ(codesOf(out.recordStatus), (std::vector<int32_t>{0, c.recordCode, 0})) << c.what;
    EXPECT_EQ(call()->status, 77) << c.what;
    EXPECT_EQ(rows(), rowsAfter({1, 3})) << c.what;
    // A failing column ends the record's columns.
    int64_t stores = c.slot == kEngineStoreValue ? 2 * kVisibleColumns + 1
                     : c.slot == kEnginePosition ? 2 * kVisibleColumns
                                                 : 3 * kVisibleColumns;
    EXPECT_EQ(host_.calls().count(kEngineVector, kEngineStoreValue), stores) << c.what;
  }
}

TEST_F(UpdateRecordsTest, KeyThreeRecordWhoseTextDoesNotConvertGetsFive) {
  std::vector<Texts> texts = newTexts_;
  // The second text of the second record is its AGE. NAME converts, yet Bob's row stays whole,
  // because a record with a failing column is not rewritten.
  texts[1][1] = "4x";
  ChangeOutput& out = update(bookmarks({1, 2, 3}), kKeyFormatted, nullptr, nullptr, nullptr,
                             nullptr, formatted(texts));
  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(codesOf(out.recordStatus), (std::vector<int32_t>{0, 5, 0}));
  EXPECT_EQ(rows(), rowsAfter({1, 3}));
}

TEST_F(UpdateRecordsTest, BookmarksOfDeletedRecordsAreInvalid) {
  host_.engine().deleteRecord(table(), 1);
  host_.engine().deleteRecord(table(), 3);
  StoredArrays in = stored({newPeople_[0], newPeople_[2]});
  ChangeOutput& out = update(bookmarks({1, 3}), kKeyStored, nullptr, in.numeric, nullptr,
                             nullptr, in.character);
  // Neither record could be rewritten, so the whole call fails. The reason is given as error text,
  // and the status array is emptied instead of carrying a code for each record.
  EXPECT_EQ(out.result, kResultErrorText);
  EXPECT_EQ(ctx_.errorText(), "ERROR: Invalid bookmark specified.");
  EXPECT_EQ(codesOf(out.recordStatus), kEmptyCodes);
}

TEST_F(UpdateRecordsTest, OnlyWholeBookmarksCount) {
  struct Case {
    const char* what;
    std::vector<int32_t> numbers;
    int32_t extra;
    int32_t key;
    std::vector<Row> after;
  };
  // A bookmark of this table takes 8 bytes and the count is rounded down: 8 + 4 bytes name one
  // record, 5 bytes name none. A remainder is ignored without an error.
  const Case cases[] = {
      {"one and a half bookmarks", {2}, 4, kKeyStored, rowsAfter({2})},
      {"no bookmark", {}, 0, kKeyStored, peopleRows()},
      {"less than one bookmark", {}, 5, kKeyStored, peopleRows()},
      // With no record to rewrite the key is not looked at.
      {"no bookmark, a key that cannot write", {}, 0, kKeyNoProjection, peopleRows()},
  };
  for (const Case& c : cases) {
    reopenFresh();
    // One row of values is enough only if the trailing half bookmark is not counted; a second
    // record would need a second row and the call would be refused.
    StoredArrays in = stored({newPeople_[1]});
    ContextArray* marks = bookmarks(c.numbers, c.extra);
    host_.calls().clear();
    ChangeOutput& out =
        update(marks, c.key, nullptr, in.numeric, nullptr, nullptr, in.character);
    EXPECT_EQ(out.result, 0) << c.what;
    EXPECT_EQ(out.status, 0) << c.what;
    EXPECT_EQ(codesOf(out.recordStatus), kEmptyCodes) << c.what;
    EXPECT_EQ(rows(), c.after) << c.what;
    // Without a whole bookmark the call succeeds before it touches the table.
    if (c.numbers.empty()) {
      EXPECT_EQ(tableCalls(), 0) << c.what;
    }
  }
}

TEST_F(UpdateRecordsTest, RefusalsComeInTheirOrderAndChangeNothing) {
  makeHidden(1);
  int32_t userKey = 0;
  struct Case {
    const char* what;
    const char* member;
    bool readOnly;
    int32_t key;
    int32_t result;
  };
  // Cases that break two rules show which is tested first: a read-only DataSet with key -1 answers
  // the read-only error, not the range error. Numbers outside the issued keys give
  // kResultOutOfRange, while existing keys that cannot write give kResultBadBindKey.
  const Case cases[] = {
      {"read-only before the key", "PEOPLE", true, -1, raw(kResultErrorText)},
      {"key below 0", "PEOPLE", false, -1, raw(kResultOutOfRange)},
      {"key not issued", "PEOPLE", false, kFirstUserBindKey + 1, raw(kResultOutOfRange)},
      {"key 0", "PEOPLE", false, kKeyStoredAndFormatted, raw(kResultBadBindKey)},
      {"key 1", "PEOPLE", false, kKeyReserved, raw(kResultBadBindKey)},
      {"key 4", "PEOPLE", false, kKeyNoProjection, raw(kResultBadBindKey)},
      {"user key", "PEOPLE", false, kFirstUserBindKey, raw(kResultBadBindKey)},
      // No visible column: nothing to write, before the key is looked at.
      {"no visible column", "HIDDEN", false, kKeyNoProjection, 0},
      {"no visible column, key 2", "HIDDEN", false, kKeyStored, 0},
  };
  for (const Case& c : cases) {
    newDataSet();
    ASSERT_EQ(openPeople(OpenSpec{.member = c.member, .openMode = kModeUpdate,
                                  .readOnly = c.readOnly}),
              0);
    if (c.member == std::string("PEOPLE")) {
      // The projection issues the first user key. That makes kFirstUserBindKey a known key which
      // cannot write, and leaves the number after it unissued, as two of the cases require.
      ASSERT_EQ(project({1}, {}, {}, {}, &userKey), 0);
      ASSERT_EQ(userKey, kFirstUserBindKey);
    }
    StoredArrays in = stored({newPeople_[0]});
    // The bookmark is taken from the table of the case, since bookmarks() serves PEOPLE.
    ContextArray* marks = keep(ctx_.bytes(bookmarkOf(1, c.member)));
    ctx_.clearError();
    int64_t blocks = host_.liveBlocks();
    call()->status = 77;
    host_.calls().clear();
    ChangeOutput& out =
        update(marks, c.key, nullptr, in.numeric, nullptr, nullptr, in.character);
    EXPECT_EQ(out.result, c.result) << c.what;
    EXPECT_EQ(out.status, 0) << c.what;
    // No status array is made on these paths, not even for a table without visible columns, where
    // the result is 0. A caller must expect null together with success.
    EXPECT_EQ(out.recordStatus, nullptr) << c.what;
    EXPECT_EQ(call()->status, 77) << c.what;
    EXPECT_EQ(tableCalls(), 0) << c.what;
    EXPECT_EQ(host_.liveBlocks(), blocks + (c.readOnly ? 1 : 0)) << c.what;  // the error text
    if (c.readOnly) {
      EXPECT_EQ(call()->errorKind, errorKindRecord(kErrorReadOnly));
      EXPECT_EQ(ctx_.errorText().size(), 106u);
    }
  }
  // The last case left HIDDEN open, so PEOPLE is opened again to show that its rows came through
  // the refused calls unchanged.
  newDataSet();
  ASSERT_EQ(openPeople(OpenSpec{.openMode = kModeUpdate}), 0);
  EXPECT_EQ(rows(), peopleRows());
}

// Shapes of input arrays; rows -1 is no array.
struct Shape {
  int32_t rows;
  int32_t columns;
};

TEST_F(UpdateRecordsTest, ShortInputArraysAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* what;
    int32_t key;
    Shape changedNumeric;
    Shape numeric;
    Shape codes;
    Shape changedCharacter;
    Shape character;
    int32_t result;
  };
  const Shape none{-1, 0};
  // Three records are updated. Key 2 needs 3 by 2 for numbers and for texts, since there are two
  // visible columns of each kind; key 3 needs 3 by 4 for texts and flags. Flags are set and codes
  // are 127 throughout, so each cell would be read and an array short by one row or column must be
  // refused.
  const Case cases[] = {
      {"texts with fewer rows", kKeyStored, none, {3, 2}, none, none, {2, 2},
       raw(kResultOutOfRange)},
      {"texts with fewer columns", kKeyStored, none, {3, 2}, none, none, {3, 1},
       raw(kResultOutOfRange)},
      {"numbers with fewer rows", kKeyStored, none, {2, 2}, none, none, {3, 2},
       raw(kResultOutOfRange)},
      {"numbers with fewer columns", kKeyStored, none, {3, 1}, none, none, {3, 2},
       raw(kResultOutOfRange)},
      {"no numbers", kKeyStored, none, none, none, none, {3, 2}, raw(kResultOutOfRange)},
      {"codes with fewer rows", kKeyStored, none, {3, 2}, {2, 2}, none, {3, 2},
       raw(kResultOutOfRange)},
      {"codes with fewer columns", kKeyStored, none, {3, 2}, {3, 1}, none, {3, 2},
       raw(kResultOutOfRange)},
      {"numeric flags with fewer rows", kKeyStored, {2, 2}, {3, 2}, none, none, {3, 2},
       raw(kResultOutOfRange)},
      {"numeric flags with fewer columns", kKeyStored, {3, 1}, {3, 2}, none, none, {3, 2},
       raw(kResultOutOfRange)},
      {"text flags with fewer rows", kKeyStored, none, {3, 2}, none, {2, 2}, {3, 2},
       raw(kResultOutOfRange)},
      {"text flags with fewer columns", kKeyStored, none, {3, 2}, none, {3, 1}, {3, 2},
       raw(kResultOutOfRange)},
      {"key 3 texts with fewer columns", kKeyFormatted, none, none, none, none, {3, 3},
       raw(kResultOutOfRange)},
      {"key 3 flags with fewer columns", kKeyFormatted, none, none, none, {3, 3}, {3, 4},
       raw(kResultOutOfRange)},
      {"key 3 flags with fewer rows", kKeyFormatted, none, none, none, {2, 4}, {3, 4},
       raw(kResultOutOfRange)},
      // Arrays with more rows or columns are read only where needed, and
      // arrays with a second extent of 0 are "not given".
      {"larger arrays", kKeyStored, {4, 3}, {4, 3}, {5, 2}, {3, 3}, {6, 2}, 0},
      {"flags and codes not given", kKeyStored, {0, 0}, {3, 2}, {0, 0}, {0, 0}, {3, 2}, 0},
      {"key 3 reads no numbers or numeric flags", kKeyFormatted, {1, 1}, {1, 1}, {1, 1}, none,
       {3, 4}, 0},
  };
  for (const Case& c : cases) {
    reopenFresh();
    // A shape with -1 rows becomes a null pointer; other shapes, including 0 by 0, become real
    // arrays. The two ways of not giving an array can thus be tested apart.
    auto make = [&](Shape shape, auto maker) -> ContextArray* {
      return shape.rows < 0 ? nullptr : maker(shape.rows, shape.columns);
    };
    auto flags = [&](int32_t r, int32_t n) {
      return byteMatrix(r, n, std::vector<uint8_t>(static_cast<size_t>(r * n), 1));
    };
    ContextArray* changedNumeric = make(c.changedNumeric, flags);
    ContextArray* changedCharacter = make(c.changedCharacter, flags);
    ContextArray* numeric = make(c.numeric, [&](int32_t r, int32_t n) {
      return doubleMatrix(r, n, std::vector<double>(static_cast<size_t>(r * n), 4.0));
    });
    ContextArray* codes = make(c.codes, [&](int32_t r, int32_t n) {
      // 127 means that the number itself is stored, so the codes are read without changing the
      // expected rows.
      return byteMatrix(r, n, std::vector<uint8_t>(static_cast<size_t>(r * n), 127));
    });
    ContextArray* character = make(c.character, [&](int32_t r, int32_t n) {
      return textMatrix(r, n, Texts(static_cast<size_t>(r * n), Text("7")));
    });
    ContextArray* marks = bookmarks({1, 2, 3});
    // Counted after the input arrays are made, so an equal count later shows that a refused call
    // left no block behind.
    int64_t blocks = host_.liveBlocks();
    call()->status = 77;
    host_.calls().clear();
    ChangeOutput& out =
        update(marks, c.key, changedNumeric, numeric, codes, changedCharacter, character);
    EXPECT_EQ(out.result, c.result) << c.what;
    if (c.result == 0) {
      EXPECT_EQ(out.status, 0) << c.what;
      // Under key 2 the texts are "7" and the numbers 4, so a row reads 7, 4, 4, 7. Under key 3
      // all four cells come from the texts; a 4 there would show that the numeric array had been
      // read.
      Row written = c.key == kKeyStored ? Row{"7", "4", "4", "7"} : Row(4, "7");
      EXPECT_EQ(rows(), std::vector<Row>(3, written)) << c.what;
      continue;
    }
    EXPECT_EQ(out.recordStatus, nullptr) << c.what;
    EXPECT_EQ(tableCalls(), 0) << c.what;
    EXPECT_EQ(host_.liveBlocks(), blocks) << c.what;
    EXPECT_EQ(call()->status, 77) << c.what;
    EXPECT_EQ(rows(), peopleRows()) << c.what;
  }
}

TEST_F(UpdateRecordsTest, ArraysReadForNoColumnAreNotChecked) {
  makeNames({"Ann", "Ben"});
  newDataSet();
  ASSERT_EQ(openPeople(OpenSpec{.member = "NAMES", .openMode = kModeUpdate}), 0);
  std::vector<uint8_t> bytes = bookmarkOf(1, "NAMES");
  std::vector<uint8_t> second = bookmarkOf(2, "NAMES");
  // The bookmarks of the two records are joined end to end, because the call takes them as one run
  // of bytes.
  bytes.insert(bytes.end(), second.begin(), second.end());
  ContextArray* both = keep(ctx_.bytes(bytes));
  // No numeric column: numbers, codes and numeric flags are not read, whatever their shape.
  ChangeOutput& out = update(both, kKeyStored, byteMatrix(1, 1, {0}), nullptr,
                             byteMatrix(1, 1, {32}), nullptr, textMatrix(2, 1, {"Cy", "Di"}));
  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(rows("NAMES"), (std::vector<Row>{{"Cy"}, {"Di"}}));
}

TEST_F(UpdateRecordsTest, ArraysAreCheckedOnlyWhereTheyWouldBeRead) {
  // A byte array (flags or codes): rows -1 is no array; bytes row-major,
  // empty for all 1 (flags) or all 127 (codes).
  struct Bytes {
    int32_t rows = -1;
    int32_t columns = 0;
    std::vector<uint8_t> bytes{};
  };
  struct Case {
    const char* what;
    int32_t key;
    Bytes changedNumeric;
    Shape numeric;
    Bytes codes;
    Bytes changedCharacter;
    Shape character;
    int32_t result;
    std::vector<Row> after;  // texts become "7", numbers 4
  };
  const Shape none{-1, 0};
  const std::string h1 = cellText(1.68), h2 = cellText(1.82), h3 = cellText(1.74);
  const std::vector<Row> textsWritten = {
      {"7", "31", h1, "7"}, {"7", "45", h2, "7"}, {"7", "27", h3, "7"}};
  // The check goes cell by cell: a flag decides whether a cell is needed, and a missing value code
  // makes its number unnecessary. In the case with codes {32, 32, 32, 127, 32, 32} and no numbers,
  // the 127 in row 2, column 2 asks for a number that is not there, so the call is refused. With
  // 32 in that place too, it succeeds and stores missing values.
  const Case cases[] = {
      {"texts only, no numbers", kKeyStored, {3, 2, {0, 0, 0, 0, 0, 0}}, none, {}, {}, {3, 2},
       0, textsWritten},
      {"texts only, numbers empty", kKeyStored, {3, 2, {0, 0, 0, 0, 0, 0}}, {0, 0}, {}, {},
       {3, 2}, 0, textsWritten},
      {"numbers only for the flagged first record", kKeyStored, {3, 2, {1, 1, 0, 0, 0, 0}},
       {1, 2}, {}, {}, {3, 2}, 0,
       {{"7", "4", "4", "7"}, {"7", "45", h2, "7"}, {"7", "27", h3, "7"}}},
      {"numbers only for the flagged first column", kKeyStored, {3, 2, {1, 0, 1, 0, 1, 0}},
       {3, 1}, {}, {}, {3, 2}, 0,
       {{"7", "4", h1, "7"}, {"7", "4", h2, "7"}, {"7", "4", h3, "7"}}},
      {"numbers only, no texts", kKeyStored, {}, {3, 2}, {}, {3, 2, {0, 0, 0, 0, 0, 0}}, none,
       0, {{"Alice", "4", "4", "Oslo"}, {"Bob", "4", "4", "Bergen"}, {"Carol", "4", "4", "Tromso"}}},
      {"codes stand in for every double", kKeyStored, {}, none, {3, 2, {32, 32, 32, 32, 32, 32}},
       {}, {3, 2}, 0, {{"7", ".", ".", "7"}, {"7", ".", ".", "7"}, {"7", ".", ".", "7"}}},
      {"codes shorter only where nothing is flagged", kKeyStored, {3, 2, {1, 1, 1, 1, 0, 0}},
       {2, 2}, {2, 2}, {}, {3, 2}, 0,
       {{"7", "4", "4", "7"}, {"7", "4", "4", "7"}, {"7", "27", h3, "7"}}},
      {"key 3 texts only for the flagged columns", kKeyFormatted, {}, none, {},
       {3, 4, {1, 1, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0}}, {3, 2}, 0,
       {{"7", "7", h1, "Oslo"}, {"7", "7", h2, "Bergen"}, {"Carol", "7", h3, "Tromso"}}},
      {"key 3 nothing flagged, no texts", kKeyFormatted, {}, none, {},
       {3, 4, std::vector<uint8_t>(12, 0)}, none, 0, peopleRows()},
      // Refused: a cell that would be read lies outside its array.
      {"a code for a present value, no numbers", kKeyStored, {}, none,
       {3, 2, {32, 32, 32, 127, 32, 32}}, {}, {3, 2}, raw(kResultOutOfRange), {}},
      {"a flagged number past the rows", kKeyStored, {3, 2, {1, 0, 0, 0, 0, 1}}, {2, 2}, {}, {},
       {3, 2}, raw(kResultOutOfRange), {}},
      {"a flagged text past the columns", kKeyStored, {}, {3, 2}, {},
       {3, 2, {0, 0, 0, 1, 0, 0}}, {3, 1}, raw(kResultOutOfRange), {}},
      {"codes short where a number is flagged", kKeyStored, {3, 2, {0, 0, 0, 0, 1, 0}}, {3, 2},
       {2, 2}, {}, {3, 2}, raw(kResultOutOfRange), {}},
      {"key 3 a flagged column past the texts", kKeyFormatted, {}, none, {},
       {3, 4, {1, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 1}}, {3, 2}, raw(kResultOutOfRange), {}},
  };
  // Both layouts are run because the place of a cell within an array depends on the layout, while
  // the answer must not.
  for (bool columnMajor : {false, true}) {
    for (const Case& c : cases) {
      std::string what = std::string(c.what) + (columnMajor ? " (columns first)" : "");
      reopenFresh();
      ctx_.setColumnMajor(columnMajor);
      auto bytes = [&](const Bytes& b, uint8_t fill) -> ContextArray* {
        if (b.rows < 0) return nullptr;
        std::vector<uint8_t> content = b.bytes;
        // An empty list stands for a uniform matrix, so a case spells out its bytes only where
        // single cells matter.
        if (content.empty()) content.assign(static_cast<size_t>(b.rows * b.columns), fill);
        return byteMatrix(b.rows, b.columns, content);
      };
      ContextArray* numeric =
          c.numeric.rows < 0
              ? nullptr
              : doubleMatrix(c.numeric.rows, c.numeric.columns,
                             std::vector<double>(
                                 static_cast<size_t>(c.numeric.rows * c.numeric.columns), 4.0));
      ContextArray* character =
          c.character.rows < 0
              ? nullptr
              : textMatrix(c.character.rows, c.character.columns,
                           Texts(static_cast<size_t>(c.character.rows * c.character.columns),
                                 Text("7")));
      ContextArray* changedNumeric = bytes(c.changedNumeric, 1);
      ContextArray* codes = bytes(c.codes, 127);
      ContextArray* changedCharacter = bytes(c.changedCharacter, 1);
      ContextArray* marks = bookmarks({1, 2, 3});
      int64_t blocks = host_.liveBlocks();
      call()->status = 77;
      host_.calls().clear();
      ChangeOutput& out =
          update(marks, c.key, changedNumeric, numeric, codes, changedCharacter, character);
      EXPECT_EQ(out.result, c.result) << what;
      if (c.result == 0) {
        EXPECT_EQ(out.status, 0) << what;
        EXPECT_EQ(rows(), c.after) << what;
        continue;
      }
      // A refusal comes before the status array is made and before the table is used, even when
      // earlier records could have been written: in "a flagged number past the rows", only record
      // 3 lacks its number.
      EXPECT_EQ(out.recordStatus, nullptr) << what;
      EXPECT_EQ(tableCalls(), 0) << what;
      EXPECT_EQ(host_.liveBlocks(), blocks) << what;
      EXPECT_EQ(call()->status, 77) << what;
      EXPECT_EQ(rows(), peopleRows()) << what;
    }
  }
}

TEST_F(UpdateRecordsTest, FlagsAndCodesAreReadThroughTheirOwnExtents) {
  // The flag and code arrays have other extents than the values: each cell
  // is found through its own array's extents, so reading one through the
  // extents of another picks a different cell in one layout or the other.
  for (bool columnMajor : {false, true}) {
    reopenFresh();
    ctx_.setColumnMajor(columnMajor);
    ContextArray* numeric = doubleMatrix(2, 2, {50, 2.0, 60, 2.5});
    // The second row belongs to record 3 and has 33 for HEIGHT, so .A is stored instead of 2.5.
    // The rows of 32 beyond the two records would show up as a plain missing value if they were
    // read.
    ContextArray* codes = byteMatrix(4, 2, {127, 127, 127, 33, 32, 32, 32, 32});
    // Row 2, column 2 flags HEIGHT of record 3 and lies at index 1 * 3 + 1 = 4 in either layout.
    // Through the 2 by 2 extents of the numbers the index would be 3, which holds 0 in both
    // layouts, and the change would be lost.
    ContextArray* changedNumeric = byteMatrix(3, 3, {1, 0, 9, 0, 1, 0, 0, 0, 0});
    ContextArray* character = textMatrix(2, 2, {"Ann", "Lund", "Cat", "Umea"});
    // The cells marked 7 lie outside the two records and two text columns. Being non-zero, they
    // would flag a cell if one of them were read by mistake.
    ContextArray* changedCharacter = byteMatrix(3, 3, {0, 1, 7, 1, 0, 7, 7, 7, 7});
    ChangeOutput& out = update(bookmarks({1, 3}), kKeyStored, changedNumeric, numeric, codes,
                               changedCharacter, character);
    ASSERT_EQ(out.result, 0) << columnMajor;
    EXPECT_EQ(codesOf(out.recordStatus), kEmptyCodes) << columnMajor;
    // Record 1: AGE and CITY; record 3: NAME and HEIGHT, whose code is A.
    EXPECT_EQ(rows(), (std::vector<Row>{{"Alice", "50", cellText(1.68), "Lund"},
                                        peopleRows()[1],
                                        {"Cat", "27", ".A", "Tromso"}}))
        << columnMajor;
  }
}

TEST_F(UpdateRecordsTest, LockedRecordIsRewrittenOnceAndItsLockReleased) {
  reopenFresh(true);
  ASSERT_EQ(lockRecord(2), 0);
  StoredArrays in = stored({newPeople_[1]});
  host_.calls().clear();
  ChangeOutput& first =
      update(bookmarks({2}), kKeyStored, nullptr, in.numeric, nullptr, nullptr, in.character);
  ASSERT_EQ(first.result, 0);
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(codesOf(first.recordStatus), kEmptyCodes);
  // A successful update uses the lock up, so the record must be locked again before the next
  // update.
  EXPECT_EQ(host_.calls().count(kRecordServiceVector, kRecordReleaseLock), 1);
  EXPECT_EQ(state()->recordLocked, 0);
  EXPECT_EQ(rows(), rowsAfter({2}));

  // Other values than in the first call, so that a write in spite of the refusal would turn Ben
  // into Ann.
  StoredArrays again = stored({newPeople_[0]});
  host_.calls().clear();
  ChangeOutput& repeat = update(bookmarks({2}), kKeyStored, nullptr, again.numeric, nullptr,
                                nullptr, again.character);
  EXPECT_EQ(repeat.result, kLockRequired);
  EXPECT_EQ(call()->status, kLockRequired);
  EXPECT_EQ(repeat.recordStatus, nullptr);
  EXPECT_EQ(tableCalls(), 0);
  EXPECT_EQ(rows(), rowsAfter({2}));
}

TEST_F(UpdateRecordsTest, UpdateOutsideTheLockIsRefused) {
  struct Case {
    const char* what;
    bool lock;
    std::vector<int32_t> numbers;
  };
  // Holding a lock is not enough: the bookmarks may name no record but the locked one. In the last
  // case record 2 is locked, yet record 3 beside it has the whole call refused, record 2 included.
  const Case cases[] = {
      {"no record locked", false, {2}},
      {"another record", true, {3}},
      {"the locked record and another", true, {2, 3}},
  };
  for (const Case& c : cases) {
    reopenFresh(true);
    if (c.lock) {
      ASSERT_EQ(lockRecord(2), 0);
    }
    // Two rows are enough for the longest case, so the refusal cannot come from short arrays.
    StoredArrays in = stored({newPeople_[1], newPeople_[2]});
    ContextArray* marks = bookmarks(c.numbers);
    int64_t blocks = host_.liveBlocks();
    call()->status = 0;
    host_.calls().clear();
    ChangeOutput& out =
        update(marks, kKeyStored, nullptr, in.numeric, nullptr, nullptr, in.character);
    EXPECT_EQ(out.result, kLockRequired) << c.what;
    EXPECT_EQ(call()->status, kLockRequired) << c.what;
    EXPECT_EQ(out.recordStatus, nullptr) << c.what;
    EXPECT_EQ(tableCalls(), 0) << c.what;
    EXPECT_EQ(host_.liveBlocks(), blocks) << c.what;
    // A refused call leaves the lock as it was, so record 2 can still be updated under it.
    EXPECT_EQ(state()->recordLocked, c.lock ? 1 : 0) << c.what;
    EXPECT_EQ(rows(), peopleRows()) << c.what;
  }
}

TEST_F(UpdateRecordsTest, LockChecksComeBeforeTheKeyAndTheVisibleColumns) {
  reopenFresh(true);
  StoredArrays in = stored({newPeople_[1]});
  // This key alone would give kResultBadBindKey, as RefusalsComeInTheirOrderAndChangeNothing
  // shows. The lock answer therefore proves that the lock is tested first.
  ChangeOutput& out = update(bookmarks({2}), kKeyNoProjection, nullptr, in.numeric, nullptr,
                             nullptr, in.character);
  EXPECT_EQ(out.result, kLockRequired);
}

TEST_F(UpdateRecordsTest, LockIsReleasedWhenTheCallSucceedsWithNothingToWrite) {
  struct Case {
    const char* what;
    int32_t bookmarkBytes;
  };
  for (const Case& c : {Case{"no bookmark", 0}, Case{"less than one bookmark", 5}}) {
    reopenFresh(true);
    ASSERT_EQ(lockRecord(2), 0);
    host_.calls().clear();
    // An empty list names no record outside the lock, so the lock check passes. The value arrays
    // can be null, as there is no record to read them for.
    ChangeOutput& out = update(bookmarks({}, c.bookmarkBytes), kKeyStored, nullptr, nullptr,
                               nullptr, nullptr, nullptr);
    EXPECT_EQ(out.result, 0) << c.what;
    EXPECT_EQ(codesOf(out.recordStatus), kEmptyCodes) << c.what;
    // The lock ends with the success of the call, not with a rewrite: a caller that passes no
    // whole bookmark loses its lock too.
    EXPECT_EQ(host_.calls().count(kRecordServiceVector, kRecordReleaseLock), 1) << c.what;
    EXPECT_EQ(state()->recordLocked, 0) << c.what;
  }
}

TEST_F(UpdateRecordsTest, LockEndsEvenWhenItsReleaseFails) {
  reopenFresh(true);
  ASSERT_EQ(lockRecord(2), 0);
  StoredArrays in = stored({newPeople_[1]});
  host_.slotFailures().failNth(kRecordServiceVector, kRecordReleaseLock, 1, kFailure);
  ChangeOutput& out =
      update(bookmarks({2}), kKeyStored, nullptr, in.numeric, nullptr, nullptr, in.character);
  host_.slotFailures().clear();
  // The failed release becomes the result although the record has been rewritten, as the rows
  // below show. A caller cannot take this failure to mean that nothing changed, and the lock is
  // gone from the state as well.
  EXPECT_EQ(out.result, kFailure);
  EXPECT_EQ(call()->status, kFailure);
  EXPECT_EQ(codesOf(out.recordStatus), kEmptyCodes);
  EXPECT_EQ(state()->recordLocked, 0);
  EXPECT_EQ(rows(), rowsAfter({2}));
}

TEST_F(UpdateRecordsTest, FailedRewriteKeepsTheLock) {
  reopenFresh(true);
  ASSERT_EQ(lockRecord(2), 0);
  StoredArrays in = stored({newPeople_[1]});
  host_.calls().clear();
  // The only record fails, so no record was rewritten and the call fails with the host's code. The
  // lock is released after success only, and here it stays for another try.
  host_.slotFailures().failNth(kRecordServiceVector, kRecordRewrite, 1, kFailure);
  ChangeOutput& out =
      update(bookmarks({2}), kKeyStored, nullptr, in.numeric, nullptr, nullptr, in.character);
  host_.slotFailures().clear();
  EXPECT_EQ(out.result, kFailure);
  EXPECT_EQ(host_.calls().count(kRecordServiceVector, kRecordReleaseLock), 0);
  EXPECT_EQ(state()->recordLocked, 1);
}

TEST_F(UpdateRecordsTest, WithoutUpdateNeedsLockTheLockIsNeitherTestedNorChanged) {
  // The table was opened by SetUp without updateNeedsLock. Record 2 is locked and records 1 and 3
  // are updated, which the lock rule would refuse.
  ASSERT_EQ(lockRecord(2), 0);
  StoredArrays in = stored({newPeople_[0], newPeople_[2]});
  host_.calls().clear();
  ChangeOutput& out = update(bookmarks({1, 3}), kKeyStored, nullptr, in.numeric, nullptr,
                             nullptr, in.character);
  ASSERT_EQ(out.result, 0);
  EXPECT_EQ(state()->recordLocked, 1);
  EXPECT_EQ(host_.calls().count(kRecordServiceVector, kRecordReleaseLock), 0);
  EXPECT_EQ(rows(), rowsAfter({1, 3}));
}

TEST_F(UpdateRecordsTest, BlockReadWithCodesIsWrittenBackUnchanged) {
  // The two added records bring four different missing values and an empty text into the round
  // trip, which the three usual records would leave untested.
  host_.engine().appendRecord(table(), {std::string("Gus"), host::missingValue('.'),
                                        std::string("x4"), host::missingValue('Z'),
                                        std::string("")});
  host_.engine().appendRecord(table(), {std::string("Hal"), host::missingValue('_'),
                                        std::string("x5"), host::missingValue('A'),
                                        std::string("Visby")});
  // One set of rows serves all four passes. The table is not made anew between them, since writing
  // back what was read must leave it as it was.
  const std::vector<Row> before = rows();
  for (bool trim : {false, true}) {
    for (bool columnMajor : {false, true}) {
      newDataSet();
      ASSERT_EQ(openPeople(OpenSpec{.openMode = kModeUpdate, .trimCharacterValues = trim}), 0);
      ctx_.setColumnMajor(columnMajor);
      ReadOutput& first =
          read(kReadFromFirst | kReadMissingCodes | kReadBookmarks, kKeyStored, 10);
      ASSERT_EQ(first.rows(), 5);
      // The arrays of the first read go back as they came, codes included, and the empty flag
      // arrays count as not given, so each visible cell is stored again.
      ChangeOutput& out =
          update(first.bookmarks, kKeyStored, keep(ctx_.bytes({})), first.numericValues,
                 first.missingNumericValues, keep(ctx_.bytes({})), first.characterValues);
      ASSERT_EQ(out.result, 0);
      EXPECT_EQ(codesOf(out.recordStatus), kEmptyCodes);
      ReadOutput& second =
          read(kReadFromFirst | kReadMissingCodes | kReadBookmarks, kKeyStored, 10);
      ASSERT_EQ(second.rows(), 5);
      for (int32_t r = 0; r < 5; ++r) {
        EXPECT_EQ(second.rowTexts(r), first.rowTexts(r)) << r;
        EXPECT_EQ(second.bookmark(r, 8), first.bookmark(r, 8)) << r;
        for (int32_t c = 0; c < 2; ++c) {
          // Numbers are compared by their bits, because missing values are NaNs and a plain
          // comparison would fail even for equal ones.
          EXPECT_EQ(bitsOf(second.number(r, c)), bitsOf(first.number(r, c))) << r << " " << c;
          EXPECT_EQ(second.code(r, c), first.code(r, c)) << r << " " << c;
        }
      }
      // The second read could repeat a mistake of the first; the stored rows are compared as well,
      // independently of the read path.
      EXPECT_EQ(rows(), before);
    }
  }
}

}  // namespace
}  // namespace qor::test
