// The read routine: where a block starts, which way it goes, how it ends,
// and what each bind key returns.
#include <cstdint>
#include <functional>
#include <limits>

#include "2_framework/error_kind_table.h"
#include "host/format_service/format_service.h"
#include "tests/support/read_fixture.h"
#include "tests/support/request_spy.h"

namespace qor::test {
namespace {

using harness::OpenSpec;
using Names = std::vector<std::string>;
// The top bit is set, so the value is negative as an int32_t and counts as a failure. It is
// injected where the test only needs to see the same code come back.
constexpr int32_t kFailure = static_cast<int32_t>(0x8001F999);

// Each test starts with PEOPLE open and nothing read, and texts returned without their trailing
// blanks. The cursor and the last direction live in the data set's state and carry over from one
// read to the next, so a test that needs a clean start calls newDataSet and opens the table again.
class ReadRecordsTest : public ReadFixture {
 protected:
  void SetUp() override {
    ReadFixture::SetUp();
    ASSERT_EQ(openPeople(OpenSpec{.trimCharacterValues = true}), 0);
  }
  // Opening the table adds nothing to this count: a test that never clears the call log still
  // expects zero after a read that makes no fetch.
  int64_t fetches() { return host_.calls().count(kEngineVector, kEnginePosition); }
  // Takes the bookmark from the engine's own table, not from an earlier read, so that comparing it
  // with a read's output checks one against the other.
  std::vector<uint8_t> bookmarkOf(int32_t number) {
    return host_.engine().findTable("WORK", "PEOPLE")->bookmark(number);
  }
};

// Ten rows are asked for and three exist. Running out is not an error: the result stays 0, the
// status tells which end was met, and the arrays are cut from ten rows to three.
TEST_F(ReadRecordsTest, FirstForwardReadPastTheEndShrinksToTheRowsRead) {
  ReadOutput& out = read(kReadBookmarks | kReadMissingCodes, kKeyStored, 10);
  ASSERT_EQ(out.result, 0);
  EXPECT_EQ(out.status, kReadEndedAtEnd);
  EXPECT_EQ(names(out), (Names{"Alice", "Bob", "Carol"}));
  // The second extent counts columns, and the stored key splits them by kind: two character
  // columns here and two numeric ones below.
  EXPECT_EQ(out.characterValues->secondExtent, 2);
  EXPECT_EQ(out.numericValues->firstExtent, 3);
  EXPECT_EQ(out.numericValues->secondExtent, 2);
  EXPECT_EQ(out.missingNumericValues->firstExtent, 3);
  // Bookmarks form one run of bytes, so the extent is rows times the bookmark length: 3 * 8 = 24.
  EXPECT_EQ(out.bookmarks->firstExtent, 3 * 8);
  // Rows count from 0 and records from 1, so row 2 carries the bookmark of record 3.
  EXPECT_EQ(out.bookmark(2, 8), bookmarkOf(3));
}

// Before any read the cursor stands ahead of the first record, so nothing lies behind it. The read
// can answer that without asking the engine, hence the zero fetches.
TEST_F(ReadRecordsTest, FirstBackwardReadWithoutStartReadsNothing) {
  ReadOutput& out = read(0, kKeyStored, -2);
  ASSERT_EQ(out.result, 0);
  EXPECT_EQ(out.status, kReadEndedAtBeginning);
  EXPECT_EQ(out.rows(), 0);
  EXPECT_EQ(fetches(), 0);
}

TEST_F(ReadRecordsTest, ZeroRowsCountsAsABackwardRead) {
  // Opening the table calls the engine too; without this the count of zero below would not hold.
  host_.calls().clear();
  ReadOutput& none = read(0, kKeyStored, 0);
  ASSERT_EQ(none.result, 0);
  EXPECT_EQ(none.status, kReadEndedAtBeginning);
  EXPECT_EQ(none.rows(), 0);
  EXPECT_EQ(host_.calls().countVector(kEngineVector), 0);
  // The direction is stored although no row was read, and the next read depends on it.
  EXPECT_EQ(state()->lastDirection, kPositionPrevious);
  // The direction changed, so the next forward read asks for the current
  // record first; there is none, so it starts at the first.
  ReadOutput& next = read(0, kKeyStored, 2);
  EXPECT_EQ(names(next), (Names{"Alice", "Bob"}));
}

// The steps share one data set and their order matters: each starts from the cursor and direction
// the one before it left behind.
TEST_F(ReadRecordsTest, DirectionAndContinuation) {
  struct Step {
    int32_t flags;
    int32_t rows;
    Names expected;
    int32_t status;
  };
  // A read meets an end only when it asks for a row that is not there. The last step asks for
  // three, gets all three and reports 0, while the second asks for two, gets one and reports the
  // end. With both start flags set, the read starts at the first record.
  const Step steps[] = {
      {0, 2, {"Alice", "Bob"}, 0},
      {0, 2, {"Carol"}, kReadEndedAtEnd},
      {0, -1, {"Carol"}, 0},  // after the end: nothing current, so the last
      {0, -5, {"Bob", "Alice"}, kReadEndedAtBeginning},
      {0, 1, {"Alice"}, 0},   // direction changed: nothing current, so the first
      {0, -3, {"Alice"}, kReadEndedAtBeginning},  // the current record again
      {kReadFromFirst | kReadFromLast, 1, {"Alice"}, 0},
      {kReadFromLast, -3, {"Carol", "Bob", "Alice"}, 0},
  };
  for (const Step& step : steps) {
    ReadOutput& out = read(step.flags, kKeyStored, step.rows);
    ASSERT_EQ(out.result, 0);
    EXPECT_EQ(names(out), step.expected) << "rows " << step.rows;
    EXPECT_EQ(out.status, step.status) << "rows " << step.rows;
  }
}

TEST_F(ReadRecordsTest, BackwardReadAfterForwardStartsWithTheCurrentRecord) {
  read(0, kKeyStored, 2);
  // The first read leaves Bob current. A change of direction delivers the current record again
  // instead of stepping over it, so the row order is Bob, Alice and not Alice alone.
  ReadOutput& back = read(0, kKeyStored, -2);
  EXPECT_EQ(names(back), (Names{"Bob", "Alice"}));
}

TEST_F(ReadRecordsTest, BookmarkStartsTheReadAtItsRecord) {
  // The bookmarked record is itself the first row. Records 2 and 3 satisfy two of the five rows
  // asked for, so the read also reports the end.
  ReadOutput& out = read(0, kKeyStored, 5, 0, bookmarkOf(2));
  EXPECT_EQ(names(out), (Names{"Bob", "Carol"}));
  EXPECT_EQ(out.status, kReadEndedAtEnd);
}

TEST_F(ReadRecordsTest, BookmarkShorterThanItsLengthIsRefusedBeforeTheEngine) {
  host_.calls().clear();
  // Three bytes are passed where a bookmark of this table has eight. The length is checked first,
  // so no engine call is made with a partial bookmark.
  ReadOutput& out = read(0, kKeyStored, 1, 0, {1, 0, 0});
  EXPECT_EQ(out.result, kResultOutOfRange);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(host_.calls().countVector(kEngineVector), 0);
}

// An offset is added to the number of the starting record, and the sum names the record to read.
// Sums below 1 or past the last record give no rows and the matching end status, not an error.
TEST_F(ReadRecordsTest, OffsetByRecordNumber) {
  struct Case {
    int32_t flags;
    int32_t offset;
    int32_t rows;
    Names expected;
    int32_t status;
  };
  // The last two cases start at record 1 + 1 = 2 and go backward. Two rows are there, so asking
  // for two gives status 0, and asking for three runs into the beginning.
  const Case cases[] = {
      {0, 2, 5, {"Bob", "Carol"}, kReadEndedAtEnd},               // no start: number 0 + 2
      {kReadFromFirst, 2, 1, {"Carol"}, 0},                       // first is 1; 1 + 2
      {kReadFromLast, -2, 1, {"Alice"}, 0},                       // last is 3; 3 - 2
      {kReadFromFirst, -1, 1, {}, kReadEndedAtBeginning},         // 1 - 1 is no record
      {kReadFromLast, 5, 1, {}, kReadEndedAtEnd},                 // past the last
      {kReadFromFirst, 1, -2, {"Bob", "Alice"}, 0},
      {kReadFromFirst, 1, -3, {"Bob", "Alice"}, kReadEndedAtBeginning},
  };
  for (const Case& c : cases) {
    // Without a start flag the offset counts from the cursor, so a cursor left by the previous
    // case would change the sums.
    newDataSet();
    ASSERT_EQ(openPeople(OpenSpec{.trimCharacterValues = true}), 0);
    ReadOutput& out = read(c.flags, kKeyStored, c.rows, c.offset);
    ASSERT_EQ(out.result, 0);
    EXPECT_EQ(names(out), c.expected) << c.flags << " " << c.offset;
    EXPECT_EQ(out.status, c.status) << c.flags << " " << c.offset;
  }
}

TEST_F(ReadRecordsTest, OffsetFromTheEndCountsPastTheLastRecord) {
  read(0, kKeyStored, 5);  // the cursor is now past the end
  // Standing past the end counts as one more than the last record: 3 + 1 = 4, and 4 - 1 = 3 names
  // Carol. Counting from the last record itself would give Bob.
  ReadOutput& out = read(0, kKeyStored, 1, -1);
  ASSERT_EQ(out.result, 0);
  EXPECT_EQ(names(out), (Names{"Carol"}));
}

TEST_F(ReadRecordsTest, SkipMovesFromTheCurrentRecord) {
  struct Case {
    int32_t offset;
    Names expected;
    int32_t status;
  };
  // With Alice, record 1, current, the skips lead to records 2, 3 and 4. There is no record 4, so
  // the last case ends at the end with no rows.
  const Case cases[] = {
      {1, {"Bob"}, 0},
      {2, {"Carol"}, 0},
      {3, {}, kReadEndedAtEnd},
  };
  for (const Case& c : cases) {
    newDataSet();
    ASSERT_EQ(openPeople(OpenSpec{.trimCharacterValues = true}), 0);
    read(0, kKeyStored, 1);  // Alice
    ReadOutput& out = read(kReadSkip, kKeyStored, 1, c.offset);
    ASSERT_EQ(out.result, 0);
    EXPECT_EQ(names(out), c.expected) << c.offset;
    EXPECT_EQ(out.status, c.status) << c.offset;
  }
}

TEST_F(ReadRecordsTest, SkipBackPastTheBeginningReadsNothing) {
  read(0, kKeyStored, 1);
  // Record 1 moved back by four would be -3. The move stops at the beginning and is reported
  // through the status, with the result still 0.
  ReadOutput& out = read(kReadSkip, kKeyStored, 1, -4);
  ASSERT_EQ(out.result, 0);
  EXPECT_EQ(out.rows(), 0);
  EXPECT_EQ(out.status, kReadEndedAtBeginning);
}

// Every array holds the rows read, bookmarks included, also when positioning
// leaves no row to read (the bookmarks are sized for the rows asked for).
TEST_F(ReadRecordsTest, PositioningThatLeavesNoRowsGivesArraysOfNoRows) {
  struct Case {
    const char* what;
    // Runs on the freshly opened data set just before the read under test, to place the cursor or
    // plan a failure. It is empty for the cases that need neither.
    std::function<void()> before;
    int32_t flags;
    int32_t rows;
    int32_t offset;
    int32_t status;
  };
  // An ASSERT returns from the function it stands in, so inside this lambda it leaves only the
  // lambda; the case goes on to its read.
  const auto readOne = [&] { ASSERT_EQ(read(0, kKeyStored, 1).result, 0); };
  // The failure is planned after the two rows are read, because the count of fetches starts when
  // it is planned. The second fetch after that point belongs to the skip.
  const auto readTwoThenLoseTheRecordBehind = [&] {
    ASSERT_EQ(read(0, kKeyStored, 2).result, 0);
    // The skip's first fetch finds Carol; the move back answers that no record is there.
    host_.slotFailures().failNth(kEngineVector, kEnginePosition, 2, host::kRawNoRecord);
  };
  // The smallest int32_t has no positive counterpart, so a move back by that much cannot be turned
  // into a forward count in 32 bits. It must still end at the beginning like any other move that
  // goes too far.
  const Case cases[] = {
      {"first backward read", {}, 0, -3, 0, kReadEndedAtBeginning},
      {"record number 0", {}, kReadFromFirst, 2, -1, kReadEndedAtBeginning},
      {"record number far below 0", {}, kReadFromLast, 2, std::numeric_limits<int32_t>::min(),
       kReadEndedAtBeginning},
      {"skip past the end", readOne, kReadSkip, 2, 5, kReadEndedAtEnd},
      {"skip back past the beginning", readOne, kReadSkip, 2, -4, kReadEndedAtBeginning},
      {"skip back as far as can be", readOne, kReadSkip, 2, std::numeric_limits<int32_t>::min(),
       kReadEndedAtBeginning},
      {"no record behind at the skip back", readTwoThenLoseTheRecordBehind, kReadSkip, 2, -1,
       kReadEndedAtBeginning},
  };
  for (const Case& c : cases) {
    newDataSet();
    ASSERT_EQ(openPeople(OpenSpec{.trimCharacterValues = true}), 0);
    if (c.before) c.before();
    ReadOutput& out =
        read(c.flags | kReadBookmarks | kReadMissingCodes, kKeyStored, c.rows, c.offset);
    // Planned failures belong to the host and not to the data set, so they are cleared before the
    // next case opens a new one.
    host_.slotFailures().clear();
    ASSERT_EQ(out.result, 0) << c.what;
    EXPECT_EQ(out.status, c.status) << c.what;
    EXPECT_EQ(out.characterValues->firstExtent, 0) << c.what;
    EXPECT_EQ(out.numericValues->firstExtent, 0) << c.what;
    EXPECT_EQ(out.missingNumericValues->firstExtent, 0) << c.what;
    EXPECT_EQ(out.bookmarks->firstExtent, 0) << c.what;
  }
}

// The size check comes ahead of everything else in the read. The expectations below cover what a
// later refusal would disturb: allocations, bind keys, engine calls and the stored direction.
TEST_F(ReadRecordsTest, RowCountsWhoseArraysCannotBeSizedAnswerFiveBeforeAnything) {
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  struct Case {
    const char* what;
    int32_t flags;
    int32_t bindKey;
    int32_t rows;
  };
  // The products grow past 32 bits by different routes. Two columns of 2^30 rows are 2^31
  // elements, one more than an int32_t holds, and the key for both kinds has 2 + 4 = 6 text
  // columns, so kMax / 8 rows make 1610612730 texts. The smallest int32_t cannot be negated into a
  // row count at all.
  const Case cases[] = {
      // 2^29 bookmarks of 8 bytes are 2^32 bytes: 0 in 32 bits.
      {"bookmarks of 2^32 bytes", kReadBookmarks, kKeyStored, 536870912},
      {"the same read backward", kReadBookmarks, kKeyStored, -536870912},
      {"a row count without a positive value", 0, kKeyStored, kMin},
      {"the same with bookmarks", kReadBookmarks, kKeyStored, kMin},
      // Two text and two numeric columns of 2^30 rows.
      {"values of 2^30 rows", 0, kKeyStored, 1 << 30},
      {"texts of both kinds", 0, kKeyStoredAndFormatted, kMax / 8},
      {"codes of the formatted key", kReadMissingCodes, kKeyFormatted, kMax},
      {"a user key's columns", 0, kFirstUserBindKey, kMax / 16},
  };
  for (const Case& c : cases) {
    newDataSet();
    ASSERT_EQ(openPeople(), 0);
    // A user key exists only after a projection has issued it. Without this the read would be
    // refused for its key and the size check would not be tested.
    if (c.bindKey >= kFirstUserBindKey) {
      ASSERT_EQ(project({1, 2, 4, 5}), 0);
    }
    // Taken after the open and the projection, so that the comparisons below show only what the
    // refused read did.
    BindKeyEntry* keysBefore = state()->bindKeys;
    int64_t blocksBefore = host_.liveBlocks();
    host_.calls().clear();
    host_.allocationPlan().clear();
    ReadOutput& out = read(c.flags, c.bindKey, c.rows);
    EXPECT_EQ(out.result, kResultOutOfRange) << c.what;
    EXPECT_TRUE(out.empty()) << c.what;
    // Not even an attempt is allowed: the sizes are judged by arithmetic and not by an allocation
    // that fails.
    EXPECT_EQ(host_.allocationPlan().attempts(), 0) << c.what;
    EXPECT_EQ(host_.liveBlocks(), blocksBefore) << c.what;
    EXPECT_EQ(state()->bindKeys, keysBefore) << c.what;
    EXPECT_EQ(host_.calls().countVector(kEngineVector), 0) << c.what;
    // The refused read leaves no direction behind, so the next one still counts as the first read
    // of the data set.
    EXPECT_EQ(state()->lastDirection, kNoDirection) << c.what;
  }
}

TEST_F(ReadRecordsTest, ReadByRecordNumberMovesInTheReadsDirectionPastDeletedRecords) {
  host_.engine().deleteRecord(*host_.engine().findTable("WORK", "PEOPLE"), 2);
  struct Case {
    int32_t rows;
    int32_t intent;
    Names expected;
  };
  // From the first record, offset 1 names record 2, which is deleted: the
  // engine moves on in the direction the intent gives.
  for (const Case& c : {Case{1, kIntentRead + 1, {"Carol"}}, Case{-1, kIntentRead + 2, {"Alice"}}}) {
    newDataSet();
    ASSERT_EQ(openPeople(OpenSpec{.trimCharacterValues = true}), 0);
    // Made after the open, so the recorded cursors are those of the read alone.
    RequestSpy spy(host_);
    ReadOutput& out = read(kReadFromFirst, kKeyStored, c.rows, 1);
    ASSERT_EQ(out.result, 0) << c.rows;
    EXPECT_EQ(names(out), c.expected) << c.rows;
    ASSERT_GE(spy.cursors.size(), 2u);
    // The first request finds the starting record and the second moves to the number computed from
    // it. The rows loop may add more, hence the lower bound above.
    const CursorRequest& byNumber = spy.cursors[1].request;
    EXPECT_EQ(byNumber.positioningMode, kPositionNumber) << c.rows;
    // The first record is 1 and the offset is 1, so the engine is asked for number 2 in both
    // directions.
    EXPECT_EQ(byNumber.count, 2) << c.rows;
    EXPECT_EQ(byNumber.intent, c.intent) << c.rows;
  }
}

// A positioning fetch after a backward move that finds no record counts as
// standing before the first record; after any other move it is an error.
TEST_F(ReadRecordsTest, NoRecordAtTheBackwardPositioningFetchCountsFromZero) {
  // A first backward read makes no engine call and leaves the backward mode.
  ASSERT_EQ(read(0, kKeyStored, -1).result, 0);
  // The rest of the test depends on this: the stored direction selects the mode of the next
  // positioning fetch.
  ASSERT_EQ(state()->lastDirection, kPositionPrevious);
  RequestSpy spy(host_);
  host_.slotFailures().failNth(kEngineVector, kEnginePosition, 1, host::kRawNoRecord);
  // The failed fetch counts as standing at number 0, so offset 2 names record 0 + 2 = 2, which is
  // Bob.
  ReadOutput& out = read(0, kKeyStored, 1, 2);
  ASSERT_EQ(out.result, 0);
  EXPECT_EQ(names(out), (Names{"Bob"}));
  ASSERT_EQ(spy.cursors.size(), 2u);
  EXPECT_EQ(spy.cursors[0].request.positioningMode, kPositionPrevious);
  EXPECT_EQ(spy.cursors[1].request.positioningMode, kPositionNumber);
  EXPECT_EQ(spy.cursors[1].request.count, 2);

  // The same answer again, but now the fetch asks for the first record and not for the previous
  // one. It can no longer mean standing before the beginning, so the code goes to the caller and
  // into the status.
  host_.slotFailures().failNth(kEngineVector, kEnginePosition, 1, host::kRawNoRecord);
  ReadOutput& first = read(kReadFromFirst, kKeyStored, 1, 2);
  EXPECT_EQ(first.result, host::kRawNoRecord);
  EXPECT_EQ(call()->status, host::kRawNoRecord);
  EXPECT_TRUE(first.empty());
}

TEST_F(ReadRecordsTest, RelativeAccessAnswerOfThePositioningFetch) {
  host::TableSpec spec = peopleSpec();
  spec.member = "STREAM";
  spec.offsetAddressable = false;
  addPeople(host_.engine(), host_.engine().createTable(spec));
  struct Case {
    const char* member;
    int32_t level;
    bool text;
  };
  // The text replaces the engine's code only if the level is high enough and the table itself is
  // not offset addressable. The second case breaks the first condition and the third breaks the
  // other, so both return the raw code.
  for (const Case& c : {Case{"STREAM", 2, true}, Case{"STREAM", 1, false},
                        Case{"PEOPLE", 2, false}}) {
    newDataSet();
    ASSERT_EQ(openPeople(OpenSpec{.member = c.member}), 0);
    ctx_.setInterfaceLevel(c.level);
    ctx_.clearError();
    call()->status = 0;
    host_.calls().clear();
    host_.slotFailures().failNth(kEngineVector, kEnginePosition, 1,
                                 host::kRawNotOffsetAddressable);
    ReadOutput& out = read(kReadFromLast, kKeyStored, 1, -1);
    // The read stops at the failed positioning fetch and does not try the move by number.
    EXPECT_EQ(fetches(), 1) << c.member << " " << c.level;
    EXPECT_TRUE(out.empty());
    if (c.text) {
      EXPECT_EQ(out.result, kResultErrorText);
      EXPECT_EQ(ctx_.errorText(), "ERROR: Relative random access is not supported on this file.");
      // An error reported by text leaves the call's status as it was; one reported by code stores
      // that code there.
      EXPECT_EQ(call()->status, 0);
    } else {
      EXPECT_EQ(out.result, host::kRawNotOffsetAddressable) << c.member << " " << c.level;
      EXPECT_EQ(call()->status, host::kRawNotOffsetAddressable);
    }
  }
  ctx_.setInterfaceLevel(std::nullopt);
  ctx_.clearError();
}

TEST_F(ReadRecordsTest, ADataSetWithoutTableAnswersEightAndTouchesNothing) {
  EngineTableHandle* table = state()->table;
  ASSERT_EQ(engine::closeTable(table), 0);
  // The state must not keep a pointer to a table that has been closed.
  state()->table = nullptr;
  host_.calls().clear();
  int64_t blocksBefore = host_.liveBlocks();
  // The reserved key is included because it has a result of its own when a table is open. Here the
  // missing table is noticed first, whatever the key.
  for (int32_t key : {kKeyStoredAndFormatted, kKeyStored, kKeyFormatted, kKeyReserved}) {
    ReadOutput& out = read(kReadFromFirst | kReadBookmarks, key, 2);
    EXPECT_EQ(out.result, kResultNotEntered) << key;
    EXPECT_TRUE(out.empty());
    ReadOutput& two = read2(0, key, -2, 1);
    EXPECT_EQ(two.result, kResultNotEntered) << key;
  }
  EXPECT_TRUE(host_.calls().calls().empty());
  EXPECT_EQ(host_.liveBlocks(), blocksBefore);
  EXPECT_EQ(state()->bindKeys, nullptr);
  EXPECT_EQ(state()->lastDirection, kNoDirection);
}

TEST_F(ReadRecordsTest, ReservedKeysAndKeysOutOfRange) {
  host_.calls().clear();
  // The reserved key is refused before positioning, with a result different from that of a key out
  // of range.
  EXPECT_EQ(read(kReadFromFirst, kKeyReserved, 1).result, kResultBadBindKey);
  EXPECT_EQ(fetches(), 0);
  // Key 4 is refused after positioning (an offset makes the positioning fetch).
  EXPECT_EQ(read(kReadFromFirst, kKeyNoProjection, 1, 1).result, kResultOutOfRange);
  EXPECT_EQ(fetches(), 1);
  EXPECT_EQ(read(0, -1, 1).result, kResultOutOfRange);
  EXPECT_EQ(read(0, 5, 1).result, kResultOutOfRange);  // no key issued yet
  for (const ReadOutput& out : outputs_) EXPECT_TRUE(out.empty());
}

TEST_F(ReadRecordsTest, KeysReturnStoredFormattedOrBoth) {
  ReadOutput& stored = read(kReadFromFirst, kKeyStored, 1);
  EXPECT_EQ(stored.rowTexts(0), (Names{"Alice", "Oslo"}));
  EXPECT_EQ(stored.number(0, 0), 31.0);
  EXPECT_EQ(stored.number(0, 1), 1.68);

  ReadOutput& formatted = read(kReadFromFirst, kKeyFormatted, 1);
  // The formatted key returns the numeric columns as text too, in column order. 31 fills a width
  // of three and 1.68 is rounded to one decimal in a width of six; trimming removes trailing
  // blanks only, so the leading ones stay.
  EXPECT_EQ(formatted.rowTexts(0), (Names{"Alice", " 31", "   1.7", "Oslo"}));
  EXPECT_EQ(formatted.numericValues->secondExtent, 0);

  ReadOutput& both = read(kReadFromFirst, kKeyStoredAndFormatted, 1);
  // The two stored texts come first, then the four formatted columns. The numeric array still
  // holds the stored value, 1.68 and not the rounded 1.7.
  EXPECT_EQ(both.rowTexts(0), (Names{"Alice", "Oslo", "Alice", " 31", "   1.7", "Oslo"}));
  EXPECT_EQ(both.number(0, 1), 1.68);
}

TEST_F(ReadRecordsTest, UntrimmedTextsKeepTheirBlanks) {
  newDataSet();
  ASSERT_EQ(openPeople(), 0);
  ReadOutput& out = read(kReadFromFirst, kKeyStored, 1);
  // Without trimming, a text has the full width of its column: 5 + 3 = 8 here, and 4 + 6 = 10 for
  // the city.
  EXPECT_EQ(out.text(0, 0), "Alice   ");
  EXPECT_EQ(out.text(0, 1), "Oslo      ");
}

TEST_F(ReadRecordsTest, BothElementLayoutsHoldTheSameValues) {
  for (bool columnMajor : {false, true}) {
    // The layout is taken from the context at the time of the read, so one open data set serves
    // both rounds.
    ctx_.setColumnMajor(columnMajor);
    ReadOutput& out = read(kReadFromFirst | kReadMissingCodes, kKeyStored, 3);
    ASSERT_EQ(out.result, 0);
    EXPECT_EQ(out.characterValues->layoutFlags & kColumnMajor, columnMajor ? 1 : 0);
    EXPECT_EQ(out.text(2, 1), "Tromso");
    // This cell tells the layouts apart. With three rows and two columns, row 1 column 0 is
    // element 2 when stored by rows and element 1 when stored by columns, while the last cell is
    // element 5 in both.
    EXPECT_EQ(out.text(1, 0), "Bob");
    EXPECT_EQ(out.number(1, 1), 1.82);
    EXPECT_EQ(out.number(2, 0), 27.0);
    EXPECT_EQ(out.code(2, 1), 127);
  }
}

TEST_F(ReadRecordsTest, ReadRecords2ReadsAsReadRecords) {
  // Both reads start from the first record, so the cursor left by one does not affect the other.
  ReadOutput& one = read(kReadFromFirst, kKeyFormatted, 3);
  ReadOutput& two = read2(kReadFromFirst, kKeyFormatted, 3);
  for (int32_t r = 0; r < 3; ++r) EXPECT_EQ(one.rowTexts(r), two.rowTexts(r));
}

TEST_F(ReadRecordsTest, WithoutFlagsTheOptionalArraysAreEmpty) {
  ReadOutput& out = read(kReadFromFirst, kKeyStored, 2);
  // An array that was not asked for is still delivered, with extents of zero, so a caller can look
  // at its extents without testing for null.
  EXPECT_EQ(out.bookmarks->firstExtent, 0);
  EXPECT_EQ(out.missingNumericValues->firstExtent, 0);
  EXPECT_EQ(out.missingNumericValues->secondExtent, 0);
}

TEST_F(ReadRecordsTest, AllBlankValueIsEmptyWhenTrimmed) {
  host::Table& table = *host_.engine().findTable("WORK", "PEOPLE");
  // The texts in this record are all blank. Trimming must give an empty text and not leave a
  // single blank or a null.
  host_.engine().appendRecord(table, {std::string(""), 1.0, std::string(""), 2.0, std::string("")});
  ReadOutput& out = read(kReadFromLast, kKeyStored, 1);
  EXPECT_EQ(out.text(0, 0), "");
  EXPECT_EQ(out.text(0, 1), "");
}

TEST_F(ReadRecordsTest, RelativeAccessErrorDependsOnTheInterfaceLevel) {
  host::TableSpec spec = peopleSpec();
  spec.member = "STREAM";
  spec.offsetAddressable = false;
  addPeople(host_.engine(), host_.engine().createTable(spec));
  struct Case {
    std::optional<int32_t> level;
    bool text;
  };
  // Levels 2 and 3 get the text; level 1 and no level at all get the engine's code.
  for (const Case& c : {Case{2, true}, Case{3, true}, Case{1, false}, Case{std::nullopt, false}}) {
    newDataSet();
    ASSERT_EQ(openPeople(OpenSpec{.member = "STREAM"}), 0);
    ctx_.setInterfaceLevel(c.level);
    ctx_.clearError();
    call()->status = 0;
    // No failure is planned here. The offset calls for a move by number, which this table does not
    // support, so the refusal comes from the engine itself.
    ReadOutput& out = read(kReadFromFirst, kKeyStored, 1, 1);
    EXPECT_TRUE(out.empty());
    if (c.text) {
      EXPECT_EQ(out.result, kResultErrorText);
      EXPECT_EQ(ctx_.errorText(), "ERROR: Relative random access is not supported on this file.");
      EXPECT_EQ(call()->errorKind, errorKindRecord(kErrorRelativeAccess));
      EXPECT_EQ(call()->status, 0);
    } else {
      EXPECT_EQ(maskedCode(EngineCode{out.result}), kNotOffsetAddressable);
      EXPECT_EQ(call()->status, out.result);
    }
  }
  ctx_.setInterfaceLevel(std::nullopt);
  ctx_.clearError();
}

TEST_F(ReadRecordsTest, MissingCodesOfEveryKind) {
  host::TableSpec spec;
  spec.member = "CODES";
  spec.columns = {host::ColumnSpec{.name = "V"}};
  host::Table& table = host_.engine().createTable(spec);
  for (double value : {host::missingValue('.'), host::missingValue('_'),
                       host::missingValue('A'), host::missingValue('Z'), -4.5, 0.0})
    host_.engine().appendRecord(table, {value});
  newDataSet();
  ASSERT_EQ(openPeople(OpenSpec{.member = "CODES"}), 0);
  // The codes belong to the numeric columns and are delivered for the formatted key too, although
  // that key returns no numeric values.
  for (int32_t key : {kKeyStored, kKeyFormatted, kKeyStoredAndFormatted}) {
    ReadOutput& out = read(kReadFromFirst | kReadMissingCodes, key, 6);
    ASSERT_EQ(out.result, 0);
    // Letters follow one another from 33 for A, so Z is 33 + 25 = 58. Values that are present give
    // 127, zero included.
    const uint8_t expected[] = {32, 16, 33, 58, 127, 127};
    for (int32_t r = 0; r < 6; ++r) EXPECT_EQ(out.code(r, 0), expected[r]) << key << " " << r;
  }
}

TEST_F(ReadRecordsTest, ValueWithoutAKnownCodeFailsTheRead) {
  host::TableSpec spec;
  spec.member = "ODD";
  spec.columns = {host::ColumnSpec{.name = "V"}};
  host::Table& table = host_.engine().createTable(spec);
  host_.engine().appendRecord(table, {1.0});
  // Infinity is neither an ordinary number nor one of the missing values. The row before it is
  // fine, yet the whole read fails and delivers nothing.
  host_.engine().appendRecord(table, {std::numeric_limits<double>::infinity()});
  newDataSet();
  ASSERT_EQ(openPeople(OpenSpec{.member = "ODD"}), 0);
  // The first read builds the bind keys, which stay allocated. Building them now keeps them out of
  // the block count, which then shows whether the failed read released its arrays.
  ASSERT_EQ(ensureBindKeys(component()), 0);
  int64_t before = host_.liveBlocks();
  ReadOutput& out = read(kReadFromFirst | kReadMissingCodes, kKeyStored, 2);
  EXPECT_EQ(out.result, static_cast<int32_t>(0x80000809));
  EXPECT_EQ(call()->status, static_cast<int32_t>(0x80000809));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(host_.liveBlocks(), before);
  // Without codes the same values read fine.
  EXPECT_EQ(read(kReadFromFirst, kKeyStored, 2).result, 0);
}

TEST_F(ReadRecordsTest, RecordGoneInTheRowsLoopShrinksLikeAnEnd) {
  // The first fetch delivers Alice and the second finds no record. Inside the rows loop that
  // answer ends the read in its direction, and the row already read is kept.
  host_.slotFailures().failNth(kEngineVector, kEnginePosition, 2, host::kRawNoRecord);
  ReadOutput& out = read(kReadBookmarks, kKeyStored, 3);
  ASSERT_EQ(out.result, 0);
  EXPECT_EQ(names(out), (Names{"Alice"}));
  EXPECT_EQ(out.status, kReadEndedAtEnd);
  EXPECT_EQ(out.numericValues->firstExtent, 1);
  EXPECT_EQ(out.bookmarks->firstExtent, 8);
}

TEST_F(ReadRecordsTest, FailedFormatLoadIsRetriedByKeyThree) {
  host_.slotFailures().failNth(kFormatServiceVector, kFormatLoad, 1, kFailure);
  EXPECT_EQ(read(kReadFromFirst, kKeyFormatted, 1).result, kFailure);
  // The failed load is not remembered as done, so the same key loads the formats again and
  // succeeds.
  ReadOutput& again = read(kReadFromFirst, kKeyFormatted, 1);
  ASSERT_EQ(again.result, 0);
  EXPECT_EQ(again.text(0, 1), " 31");
}

// Reads that end early cut their arrays to the rows read; the cuts allocate too.

}  // namespace
}  // namespace qor::test
