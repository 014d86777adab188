// Positioning, reading and writing records through the module's typed calls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/format_service/format_service.h"
#include "tests/support/engine_fixture.h"

namespace qor::test {
namespace {

using host::kRawBadArgument;
using host::kRawFormatNotLoaded;
using host::kRawNoRecord;
using host::kRawNotOpenForUpdate;

// Expected masked answer of a call that fetched a record. The step loop below compares a record
// number only for rows with this answer.
constexpr uint32_t kFetched = 0;
// Intents for a by-number request that lands on a deleted record: one above kIntentRead takes the
// next live record, two above takes the previous one. In the table below, number 2 with kForward
// fetches 3, and number 5 with kBackward fetches 4. With plain kIntentRead the same request for 2
// answers kNoRecord.
constexpr int32_t kForward = kIntentRead + 1;
constexpr int32_t kBackward = kIntentRead + 2;

// Base of the record tests. The helpers keep answers as raw signed codes, so a test can check the
// sign as well as the masked value.
class EngineRecordTest : public EngineFixture {
 protected:
  // WORK.TOWN with records 1 to 6, of which 2 and 5 are deleted.
  EngineTableHandle* openWithGaps(int32_t mode = kModeRead) {
    // The records are deleted before the handle is opened, so the handle starts ahead of record 1
    // on a table that already has its gaps. Deleting does not renumber: 1, 3, 4 and 6 stay live
    // under their own numbers.
    host::Table& town = makeTown(6);
    engine().deleteRecord(town, 2);
    engine().deleteRecord(town, 5);
    return openTown(mode);
  }
  // Asks the table itself, not a handle, so a bookmark handed out by a call can be compared with
  // one made independently. The table must exist already, because the lookup result is used
  // unchecked. The record need not exist: one test asks for number 9 of a table with three
  // records.
  std::vector<uint8_t> bookmarkOf(int32_t number) {
    return engine().findTable("WORK", "TOWN")->bookmark(number);
  }
  // Stores a text into a character column.
  int32_t storeText(EngineTableHandle* handle, int32_t column, const std::string& text) {
    // The length travels beside the pointer, so the column gets exactly the characters of the
    // string and no terminator.
    return raw(engine::storeValue(handle, column, text.data(), static_cast<int32_t>(text.size())));
  }
  // A number is passed as the 8 bytes of a double; the store cases below show that another length
  // is refused for a numeric column.
  int32_t storeNumber(EngineTableHandle* handle, int32_t column, double value) {
    return raw(engine::storeValue(handle, column, &value, 8));
  }
};

// One positioning call with its expected outcome. The record number counts only when the masked
// answer is kFetched; the other rows carry 0 as filler.
struct Step {
  int32_t mode;
  int32_t count;
  int32_t intent;
  uint32_t masked;  // expected answer after masking
  int32_t number;   // expected word 5 when a record is fetched
};

// The steps of a case run in order on one handle, so each starts where the one before left the
// cursor. A row cannot be moved or dropped without changing what the later rows should answer.
struct PositionCase {
  const char* name;
  std::vector<Step> steps;
};

// GoogleTest finds this overload by argument type and prints the case name in failure messages
// instead of the bytes of the struct.
void PrintTo(const PositionCase& c, std::ostream* out) { *out << c.name; }

class EnginePositionTest : public EngineRecordTest,
                           public ::testing::WithParamInterface<PositionCase> {};

// Records 1 to 6 with 2 and 5 deleted: live 1, 3, 4, 6.
const PositionCase kPositionCases[] = {
    {"NextSkipsDeletedAndStaysAtTheEnd",
     {{kPositionNext, 0, kIntentRead, kFetched, 1},
      {kPositionNext, 0, kIntentRead, kFetched, 3},
      {kPositionNext, 0, kIntentRead, kFetched, 4},
      {kPositionNext, 0, kIntentRead, kFetched, 6},
      {kPositionNext, 0, kIntentRead, kEndOfTable, 0},
      {kPositionNext, 0, kIntentRead, kEndOfTable, 0},
      {kPositionPrevious, 0, kIntentRead, kFetched, 6}}},
    {"ModeZeroIsNext",
     {{kPositionNone, 0, kIntentRead, kFetched, 1}, {kPositionNone, 0, kIntentRead, kFetched, 3}}},
    {"PreviousAtTheStartIsTheBeginning",
     {{kPositionPrevious, 0, kIntentRead, kBeginningOfTable, 0},
      {kPositionNext, 0, kIntentRead, kFetched, 1}}},
    {"LastThenBackOffTheBeginning",
     {{kPositionLast, 0, kIntentRead, kFetched, 6},
      {kPositionPrevious, 0, kIntentRead, kFetched, 4},
      {kPositionPrevious, 0, kIntentRead, kFetched, 3},
      {kPositionPrevious, 0, kIntentRead, kFetched, 1},
      {kPositionPrevious, 0, kIntentRead, kBeginningOfTable, 0},
      {kPositionPrevious, 0, kIntentRead, kBeginningOfTable, 0},
      {kPositionNext, 0, kIntentRead, kFetched, 1}}},
    {"FirstFromAnywhere",
     {{kPositionLast, 0, kIntentRead, kFetched, 6}, {kPositionFirst, 0, kIntentRead, kFetched, 1}}},
    {"ByNumberThenOn",
     {{kPositionNumber, 4, kIntentRead, kFetched, 4}, {kPositionNext, 0, kIntentRead, kFetched, 6}}},
    {"ByNumberOfADeletedRecordIsNoRecordAndTheCursorStays",
     {{kPositionNumber, 3, kIntentRead, kFetched, 3},
      {kPositionNumber, 2, kIntentRead, kNoRecord, 0},
      {kPositionCurrent, 0, kIntentRead, kFetched, 3}}},
    {"ByNumberOfADeletedRecordMovesForward", {{kPositionNumber, 2, kForward, kFetched, 3}}},
    {"ByNumberOfADeletedRecordMovesBackward", {{kPositionNumber, 5, kBackward, kFetched, 4}}},
    {"ByNumberForwardFromTheLastGap",
     {{kPositionNumber, 5, kForward, kFetched, 6}, {kPositionNext, 0, kIntentRead, kEndOfTable, 0}}},
    {"ByNumberOutOfRange",
     {{kPositionNumber, 0, kIntentRead, kNoRecord, 0},
      {kPositionNumber, 7, kForward, kNoRecord, 0},
      {kPositionNumber, -3, kBackward, kNoRecord, 0}}},
    {"SkipCountsLiveRecords",
     {{kPositionFirst, 0, kIntentRead, kFetched, 1},
      {kPositionSkip, 2, kIntentRead, kFetched, 4},
      {kPositionSkip, -1, kIntentRead, kFetched, 3},
      {kPositionSkip, 0, kIntentRead, kFetched, 3},
      {kPositionSkip, 5, kIntentRead, kEndOfTable, 0},
      {kPositionSkip, -1, kIntentRead, kFetched, 6}}},
    {"SkipFromTheStart", {{kPositionSkip, 1, kIntentRead, kFetched, 1}}},
    {"SkipBackOffTheBeginning",
     {{kPositionLast, 0, kIntentRead, kFetched, 6},
      {kPositionSkip, -9, kIntentRead, kBeginningOfTable, 0},
      {kPositionSkip, 1, kIntentRead, kFetched, 1}}},
    {"CurrentAgain",
     {{kPositionFirst, 0, kIntentRead, kFetched, 1},
      {kPositionCurrent, 0, kIntentRead, kFetched, 1},
      {kPositionCurrent, 0, kIntentRead, kFetched, 1}}},
    {"CurrentWithoutARecord",
     {{kPositionCurrent, 0, kIntentRead, kNoRecord, 0},
      {kPositionSkip, 0, kIntentRead, kNoRecord, 0},
      {kPositionNext, 0, kIntentRead, kFetched, 1}}},
    {"CurrentAfterTheEnd",
     {{kPositionLast, 0, kIntentRead, kFetched, 6},
      {kPositionNext, 0, kIntentRead, kEndOfTable, 0},
      {kPositionCurrent, 0, kIntentRead, kNoRecord, 0}}},
};

// Walks one case over live records 1, 3, 4 and 6. Skips count live records only: from 1, a skip of
// 2 passes 3 and lands on 4. From 3, a skip of 5 passes 4 and 6 and runs off the end, and a skip
// of -1 from there comes back to 6. Skip 0 rereads the current record and needs one.
TEST_P(EnginePositionTest, StepsAnswerAndFetchAsExpected) {
  EngineTableHandle* handle = openWithGaps();
  int index = 0;
  for (const Step& step : GetParam().steps) {
    // Names the step in each failure below, counting from 1, since all the steps share the same
    // assertions.
    SCOPED_TRACE("step " + std::to_string(++index));
    // Starts at -1, which no row expects, so a fetch that does not report its number cannot pass
    // by accident.
    int32_t number = -1;
    int32_t code = move(handle, step.mode, step.count, step.intent, &number);
    EXPECT_EQ(maskedCode(EngineCode{code}), step.masked);
    // Masking does not show whether a code was negative, so the sign is checked on the unmasked
    // code. Running off either end must not be negative, while refusals such as a deleted bookmark
    // are.
    if (step.masked == kEndOfTable || step.masked == kBeginningOfTable) {
      EXPECT_GE(code, 0) << "ends are warnings";
    }
    if (step.masked == kFetched) {
      EXPECT_EQ(number, step.number);
    }
  }
}

// The case name becomes part of the test name, so it must be unique in the table and made of
// letters and digits only.
INSTANTIATE_TEST_SUITE_P(Modes, EnginePositionTest, ::testing::ValuesIn(kPositionCases),
                         [](const auto& test) { return std::string(test.param.name); });

// First looks forward from the start and so meets the end, while Last looks backward and meets the
// beginning. With no records the two answers are therefore the opposite of what the mode names
// suggest.
TEST_F(EngineRecordTest, AnEmptyTableRunsOffAtOnce) {
  makeTown(0);
  EngineTableHandle* handle = openTown();
  EXPECT_EQ(maskedCode(EngineCode{move(handle, kPositionFirst)}), kEndOfTable);
  EXPECT_EQ(maskedCode(EngineCode{move(handle, kPositionLast)}), kBeginningOfTable);
  EXPECT_EQ(maskedCode(EngineCode{move(handle, kPositionNext)}), kEndOfTable);
  EXPECT_EQ(maskedCode(EngineCode{move(handle, kPositionPrevious)}), kBeginningOfTable);
}

TEST_F(EngineRecordTest, ByNumberOnATableThatIsNotOffsetAddressable) {
  // The callback changes the table's description before the table is made; all else stays as
  // makeTown sets it up.
  makeTown(3, [](host::TableSpec& spec) { spec.offsetAddressable = false; });
  EngineTableHandle* handle = openTown();
  ASSERT_EQ(move(handle, kPositionFirst), 0);
  // Record 3 exists and is live, so the refusal can come only from the table not being addressable
  // by number.
  int32_t code = move(handle, kPositionNumber, 3);
  EXPECT_LT(code, 0);
  EXPECT_EQ(maskedCode(EngineCode{code}), kNotOffsetAddressable);
  // The cursor was on 1 before the refused call, so the next record must be 2. Had the refusal
  // moved the cursor to 3, this call would run off the end.
  int32_t number = 0;
  EXPECT_EQ(move(handle, kPositionNext, 0, kIntentRead, &number), 0);
  EXPECT_EQ(number, 2) << "the refusal leaves the cursor where it was";
}

TEST_F(EngineRecordTest, UnknownModeIsABadArgument) {
  EngineTableHandle* handle = openWithGaps();
  // 9 is passed as a mode the engine does not know. The handle is valid, so the mode alone causes
  // the refusal.
  EXPECT_EQ(move(handle, 9), kRawBadArgument);
  // Here it is the other way round: the mode is valid and the table pointer is null.
  CursorRequest stranger = cursor(nullptr, kPositionFirst);
  EXPECT_EQ(engine::position(&stranger), kRawBadArgument);
}

TEST_F(EngineRecordTest, AFetchPointsWordThreeAtTheHandlesBookmarkOrFillsTheCallers) {
  EngineTableHandle* handle = openWithGaps();
  // The request starts without a bookmark buffer of its own, so the call has to supply the
  // pointer. The number of the fetched record comes back in count.
  CursorRequest request = cursor(handle, kPositionNumber, 3);
  ASSERT_EQ(engine::position(&request), 0);
  EXPECT_EQ(request.count, 3);
  ASSERT_NE(request.currentBookmark, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(request.currentBookmark, request.currentBookmark + 8),
            bookmarkOf(3));

  // Two bytes longer than the 8-byte bookmark and filled with 0xEE, so a write past the bookmark
  // would change mine[8].
  uint8_t mine[10];
  std::memset(mine, 0xEE, sizeof mine);
  CursorRequest own = cursor(handle, kPositionNext);
  own.currentBookmark = mine;
  ASSERT_EQ(engine::position(&own), 0);
  // A pointer the caller has set is kept and its buffer filled, instead of being replaced by the
  // handle's. The next live record after 3 is 4.
  EXPECT_EQ(own.currentBookmark, mine);
  EXPECT_EQ(std::vector<uint8_t>(mine, mine + 8), bookmarkOf(4));
  EXPECT_EQ(mine[8], 0xEE) << "only the bookmark length is written";
}

TEST_F(EngineRecordTest, BookmarksSurviveDeletesOfOtherRecordsButNotOfTheirOwn) {
  host::Table& town = makeTown(6);
  EngineTableHandle* handle = openTown();
  // Both bookmarks are taken while their records are live. The deletes that follow remove one
  // record ahead of 4 and record 5 itself.
  std::vector<uint8_t> four = bookmarkOf(4);
  std::vector<uint8_t> five = bookmarkOf(5);
  engine().deleteRecord(town, 3);
  engine().deleteRecord(town, 5);

  // Deleting 3 neither shifts record 4 nor spoils its bookmark: count answers 4 and the name
  // column still reads P4.
  CursorRequest back = cursor(handle, kPositionBookmark);
  back.targetBookmark = four.data();
  ASSERT_EQ(engine::position(&back), 0);
  EXPECT_EQ(back.count, 4);
  EXPECT_EQ(storedText(handle, 1, 8), "P4      ");

  CursorRequest gone = cursor(handle, kPositionBookmark);
  gone.targetBookmark = five.data();
  int32_t code = raw(engine::position(&gone));
  EXPECT_LT(code, 0);
  EXPECT_EQ(maskedCode(EngineCode{code}), kNoRecord);
  // The cursor still stands on record 4, which is live, so rereading the current record succeeds.
  EXPECT_EQ(move(handle, kPositionCurrent), 0) << "a refused bookmark leaves the cursor";
}

TEST_F(EngineRecordTest, BookmarksOfAnotherTableOrOutOfRangeAreRefused) {
  makeTown(3);
  // A second table in the same library, differing from the default description only in its member
  // name.
  engine().createTable([] {
    host::TableSpec spec;
    spec.member = "OTHER";
    return spec;
  }());
  // Number 1 does exist in TOWN, so this bookmark can be refused only because it belongs to
  // another table. The second one belongs to TOWN but names record 9 of 3.
  std::vector<uint8_t> foreign = engine().findTable("WORK", "OTHER")->bookmark(1);
  std::vector<uint8_t> beyond = bookmarkOf(9);
  EngineTableHandle* handle = openTown();
  for (const std::vector<uint8_t>* bookmark : {&foreign, &beyond}) {
    CursorRequest request = cursor(handle, kPositionBookmark);
    request.targetBookmark = bookmark->data();
    EXPECT_EQ(maskedCode(engine::position(&request)), kNoRecord);
  }
}

TEST_F(EngineRecordTest, NotedPositionComesBackAfterMovingOn) {
  EngineTableHandle* handle = openWithGaps();
  ASSERT_EQ(move(handle, kPositionNumber, 3), 0);
  // Noting does not move the cursor, so the request carries no positioning mode. It records where
  // the handle stands, here on record 3.
  CursorRequest note = cursor(handle, kPositionNone, 0, kIntentNote);
  ASSERT_EQ(engine::notePosition(&note), 0);
  ASSERT_NE(note.currentBookmark, nullptr);
  // Keeps the pointer and not a copy. The two fetches that follow move on to 4 and 6, and the
  // noted bytes must outlast them for the return to 3 to work.
  const uint8_t* noted = note.currentBookmark;
  ASSERT_EQ(move(handle, kPositionNext), 0);
  ASSERT_EQ(move(handle, kPositionNext), 0);

  CursorRequest back = cursor(handle, kPositionBookmark);
  back.targetBookmark = noted;
  ASSERT_EQ(engine::position(&back), 0);
  EXPECT_EQ(back.count, 3);
}

TEST_F(EngineRecordTest, ReusedRequestKeepsTheNotedPositionAcrossFetches) {
  EngineTableHandle* handle = openWithGaps();
  CursorRequest request = cursor(handle, kPositionFirst);
  ASSERT_EQ(engine::position(&request), 0);
  // After this call the request's bookmark pointer leads to the noted position and is not null any
  // more when the request is used again. The fetches below must not take it for a caller's buffer
  // and fill it.
  ASSERT_EQ(engine::notePosition(&request), 0);
  const uint8_t* noted = request.currentBookmark;
  // Two steps on from record 1 fetch 3 and then 4. If a fetch wrote through the old pointer, the
  // noted bytes would name record 4 and not record 1.
  request.positioningMode = kPositionNext;
  ASSERT_EQ(engine::position(&request), 0);
  ASSERT_EQ(engine::position(&request), 0);
  EXPECT_EQ(request.count, 4);
  EXPECT_EQ(std::vector<uint8_t>(noted, noted + 8), bookmarkOf(1));
}

TEST_F(EngineRecordTest, NotedPositionBeforeTheFirstRecordComesBack) {
  EngineTableHandle* handle = openWithGaps();
  // The handle has not been positioned yet, so what is noted is the place ahead of the first
  // record, which has no record number.
  CursorRequest note = cursor(handle, kPositionNone, 0, kIntentNote);
  ASSERT_EQ(engine::notePosition(&note), 0);
  // Copied out, so the check does not depend on how long the noted bytes stay in place.
  std::vector<uint8_t> noted(note.currentBookmark, note.currentBookmark + 8);
  ASSERT_EQ(move(handle, kPositionLast), 0);

  CursorRequest back = cursor(handle, kPositionBookmark);
  back.targetBookmark = noted.data();
  // A value that is no record number. It must still be there afterwards, because returning to a
  // place between records succeeds without fetching.
  back.count = -7;
  EXPECT_EQ(engine::position(&back), 0) << "the position is restored";
  EXPECT_EQ(back.count, -7) << "no record is fetched";
  // The position is back but no record is current; the next step forward then fetches 1.
  EXPECT_EQ(move(handle, kPositionCurrent), kRawNoRecord);
  int32_t number = 0;
  ASSERT_EQ(move(handle, kPositionNext, 0, kIntentRead, &number), 0);
  EXPECT_EQ(number, 1);
}

TEST_F(EngineRecordTest, NotedPositionAfterTheLastRecordComesBack) {
  EngineTableHandle* handle = openWithGaps();
  ASSERT_EQ(move(handle, kPositionLast), 0);
  // Steps off the end on purpose, so that the place after record 6 is noted and not record 6
  // itself.
  ASSERT_EQ(maskedCode(EngineCode{move(handle, kPositionNext)}), kEndOfTable);
  CursorRequest note = cursor(handle, kPositionNone, 0, kIntentNote);
  ASSERT_EQ(engine::notePosition(&note), 0);
  std::vector<uint8_t> noted(note.currentBookmark, note.currentBookmark + 8);
  ASSERT_EQ(move(handle, kPositionFirst), 0);

  CursorRequest back = cursor(handle, kPositionBookmark);
  back.targetBookmark = noted.data();
  EXPECT_EQ(engine::position(&back), 0);
  // Had the return landed on record 6, this would succeed, and the step back would fetch 4 instead
  // of 6.
  EXPECT_EQ(move(handle, kPositionCurrent), kRawNoRecord);
  int32_t number = 0;
  ASSERT_EQ(move(handle, kPositionPrevious, 0, kIntentRead, &number), 0);
  EXPECT_EQ(number, 6);
}

// The length asked for rules the result, not the width of the column: 12 pads the value with
// blanks, 1 cuts it to a single character and 0 gives an empty text.
TEST_F(EngineRecordTest, StoredTextIsExactlyTheLengthAskedFor) {
  EngineTableHandle* handle = openWithGaps();
  ASSERT_EQ(move(handle, kPositionFirst), 0);
  EXPECT_EQ(storedText(handle, 1, 8), "P1      ");
  EXPECT_EQ(storedText(handle, 1, 12), "P1          ") << "blank-padded, no terminator";
  EXPECT_EQ(storedText(handle, 1, 1), "P") << "cut";
  EXPECT_EQ(storedText(handle, 4, 10), "C1        ") << "a hidden column reads as any other";
  EXPECT_EQ(storedText(handle, 1, 0), "");
}

TEST_F(EngineRecordTest, ValuesNeedALiveCurrentRecordAndTheRightColumn) {
  host::Table& town = makeTown(2);
  EngineTableHandle* handle = openTown();
  char buffer[8];
  double value = 0;
  // A freshly opened handle stands ahead of the first record, so both reads are refused although
  // their columns are right.
  EXPECT_EQ(engine::copyStoredText(handle, 1, 8, buffer), kRawNoRecord);
  EXPECT_EQ(engine::numericValue(handle, 2, &value), kRawNoRecord);
  ASSERT_EQ(move(handle, kPositionFirst), 0);
  EXPECT_EQ(engine::numericValue(handle, 1, &value), kRawBadArgument) << "character column";
  EXPECT_EQ(engine::copyStoredText(handle, 2, 8, buffer), kRawBadArgument) << "numeric column";
  // Columns are numbered from 1 and the table has five, so 0 and 6 are the nearest numbers outside
  // the range on either side.
  EXPECT_EQ(engine::numericValue(handle, 0, &value), kRawBadArgument);
  EXPECT_EQ(engine::numericValue(handle, 6, &value), kRawBadArgument);
  EXPECT_EQ(numeric(handle, 2), 21.0);
  EXPECT_EQ(numeric(handle, 3), 1.6);
  // Deletes through the table and not through the handle, so the cursor stays on record 1. The
  // read has to check that the record is still live each time, not just when it was fetched.
  engine().deleteRecord(town, 1);
  EXPECT_EQ(engine::numericValue(handle, 2, &value), kRawNoRecord) << "deleted under the cursor";
}

TEST_F(EngineRecordTest, FormattedTextGoesThroughTheLoadedDisplayFormat) {
  makeTown(2);
  EngineTableHandle* handle = openTown();
  ASSERT_EQ(move(handle, kPositionFirst), 0);
  char buffer[12];
  // The record is current and the column exists; the missing display format is the only reason to
  // refuse.
  EXPECT_EQ(engine::copyFormattedText(handle, 3, 5, buffer), kRawFormatNotLoaded);

  MemoryOwner* owner = host_.callOwner().owner();
  // Column 2 is left out, so the later call for it shows that formats are loaded column by column
  // and not for the whole table.
  const int16_t columns[] = {1, 3, 5};
  ASSERT_EQ(formats::load(owner, handle, kDisplayFormats, columns, 3), 0);
  // Filled with a byte that no result contains, so the check of text[7] shows whether a
  // 7-character request wrote an eighth.
  std::string text(12, '\x7f');
  ASSERT_EQ(engine::copyFormattedText(handle, 3, 7, text.data()), 0);
  // F5.1 turns 1.6 into five characters, two blanks and then 1.6. The request for 7 adds two more
  // blanks on the right.
  EXPECT_EQ(text.substr(0, 7), "  1.6  ") << "F5.1, then padded to the length asked for";
  EXPECT_EQ(text[7], '\x7f');
  ASSERT_EQ(engine::copyFormattedText(handle, 5, 9, text.data()), 0);
  EXPECT_EQ(text.substr(0, 9), "05OCT2014");
  ASSERT_EQ(engine::copyFormattedText(handle, 1, 3, text.data()), 0);
  EXPECT_EQ(text.substr(0, 3), "P1 ");
  EXPECT_EQ(engine::copyFormattedText(handle, 2, 3, text.data()), kRawFormatNotLoaded);

  // Releases each format with the owner that loaded it and clears the pointer, so the handle is
  // not left pointing at a released format. Column numbers start at 1 and the description array at
  // 0, hence the subtraction.
  for (int16_t column : columns) {
    ColumnDescription* description = handle->columnDescriptions[column - 1];
    EXPECT_EQ(formats::release(owner, description->displayFormat), 0);
    description->displayFormat = nullptr;
  }
}

TEST_F(EngineRecordTest, AddAppendsDefaultsOverlaidWithStoredValues) {
  host::Table& town = makeTown(2);
  EngineTableHandle* handle = openTown(kModeUpdate);
  // Values may be stored while no record is current. They wait on the handle until an add or a
  // rewrite takes them.
  ASSERT_EQ(storeText(handle, 1, "Zoe"), 0);
  ASSERT_EQ(storeNumber(handle, 3, 1.9), 0);
  CursorRequest add = cursor(handle, kPositionNone, 0, kIntentAdd);
  ASSERT_EQ(engine::addRecord(&add), 0);
  EXPECT_EQ(add.count, 3);
  ASSERT_NE(add.currentBookmark, nullptr);
  // The add also answers the new record's bookmark, through the same word a fetch uses.
  EXPECT_EQ(std::vector<uint8_t>(add.currentBookmark, add.currentBookmark + 8), bookmarkOf(3));
  EXPECT_EQ(town.physicalCount(), 3);
  EXPECT_EQ(town.logicalCount(), 3);
  // The table gives the text without padding, while a read through the handle is padded to the
  // length asked for, as the read of four characters below shows.
  EXPECT_EQ(std::get<std::string>(town.value(3, 1)), "Zoe");
  EXPECT_EQ(std::get<double>(town.value(3, 3)), 1.9);
  EXPECT_EQ(std::get<std::string>(town.value(3, 4)), "");
  double age = std::get<double>(town.value(3, 2));
  double standard = host_.standardMissingValue();
  // Compares bytes and not doubles, so the exact bit pattern is checked; == would never find a NaN
  // equal to itself.
  EXPECT_EQ(std::memcmp(&age, &standard, 8), 0) << "the standard missing value";

  // The added record is current; the stored values went with it.
  EXPECT_EQ(storedText(handle, 1, 4), "Zoe ");
  // Adds again without storing anything. The name of record 4 is blank only if the first add used
  // up the waiting values; otherwise it would be Zoe again.
  ASSERT_EQ(engine::addRecord(&add), 0);
  EXPECT_EQ(std::get<std::string>(town.value(4, 1)), "");
}

// Fixes the order of calls a writer has to follow: position first, then store, then add or
// rewrite. Values stored before a move are gone, so record 3 gets a blank name.
TEST_F(EngineRecordTest, PositioningDropsStoredValues) {
  host::Table& town = makeTown(2);
  EngineTableHandle* handle = openTown(kModeUpdate);
  ASSERT_EQ(storeText(handle, 1, "Lost"), 0);
  ASSERT_EQ(move(handle, kPositionFirst), 0);
  CursorRequest add = cursor(handle, kPositionNone, 0, kIntentAdd);
  ASSERT_EQ(engine::addRecord(&add), 0);
  EXPECT_EQ(std::get<std::string>(town.value(3, 1)), "");
}

// One store call with the answer expected of it. The field for the stored text is null for refused
// calls, and the test then expects a blank name.
struct StoreCase {
  const char* name;
  int32_t column;
  const char* text;   // null: a null value pointer
  int32_t length;
  int32_t answer;
  const char* stored;  // what column 1 holds after an add, when stored
};

void PrintTo(const StoreCase& c, std::ostream* out) { *out << c.name; }

class EngineStoreTest : public EngineRecordTest,
                        public ::testing::WithParamInterface<StoreCase> {};

// The character column holds 8 characters: 8 fit, and 9 are refused rather than cut. A null
// pointer is accepted only with length 0, which stores blanks.
const StoreCase kStoreCases[] = {
    {"ShortTextIsBlankPadded", 1, "Al", 2, 0, "Al"},
    {"FullLength", 1, "Abcdefgh", 8, 0, "Abcdefgh"},
    {"OnlyLengthCharactersAreTaken", 1, "Abcdefgh", 3, 0, "Abc"},
    {"NullWithLengthZeroIsBlanks", 1, nullptr, 0, 0, ""},
    {"LongerThanTheColumn", 1, "Abcdefghi", 9, kRawBadArgument, nullptr},
    {"NullWithALength", 1, nullptr, 3, kRawBadArgument, nullptr},
    {"NegativeLength", 1, "A", -1, kRawBadArgument, nullptr},
    {"NumericNeedsEightBytes", 2, "1234", 4, kRawBadArgument, nullptr},
    {"NoSuchColumn", 6, "A", 1, kRawBadArgument, nullptr},
};

TEST_P(EngineStoreTest, StoreValueTakesWhatTheColumnHolds) {
  const StoreCase& c = GetParam();
  host::Table& town = makeTown(0);
  EngineTableHandle* handle = openTown(kModeUpdate);
  // Calls the engine directly, because the helper takes its length from a string and so cannot
  // pass a null pointer or a negative length.
  EXPECT_EQ(engine::storeValue(handle, c.column, c.text, c.length), c.answer);
  // The add runs after refused stores too, to show that a refused value leaves nothing waiting.
  // The table began empty, so the new record is number 1.
  CursorRequest add = cursor(handle, kPositionNone, 0, kIntentAdd);
  ASSERT_EQ(engine::addRecord(&add), 0);
  EXPECT_EQ(std::get<std::string>(town.value(1, 1)), c.stored ? c.stored : "");
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineStoreTest, ::testing::ValuesIn(kStoreCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(EngineRecordTest, WritesNeedAWritableMode) {
  host::Table& town = makeTown(2);
  EngineTableHandle* handle = openTown(kModeRead);
  // Makes a record current first, so the refusals below can come only from the read mode and not
  // from a missing record.
  ASSERT_EQ(move(handle, kPositionFirst), 0);
  CursorRequest request = cursor(handle, kPositionNone, 0, kIntentChange);
  EXPECT_EQ(storeText(handle, 1, "X"), kRawNotOpenForUpdate);
  EXPECT_EQ(engine::addRecord(&request), kRawNotOpenForUpdate);
  EXPECT_EQ(records::rewriteCurrent(&request), kRawNotOpenForUpdate);
  EXPECT_EQ(records::deleteCurrent(handle), kRawNotOpenForUpdate);
  EXPECT_EQ(town.physicalCount(), 2);
  EXPECT_EQ(town.logicalCount(), 2);

  // Changing the mode keeps the cursor: the delete works on record 1 without positioning again.
  ASSERT_EQ(engine::setAccessMode(handle, kModeUpdate), 0);
  EXPECT_EQ(records::deleteCurrent(handle), 0);
  EXPECT_EQ(town.logicalCount(), 1);
}

TEST_F(EngineRecordTest, RewriteOverlaysStoredValuesOnTheCurrentRecord) {
  host::Table& town = makeTown(3);
  EngineTableHandle* handle = openTown(kModeUpdate);
  // Positioning comes before storing, since a move would drop the stored value.
  ASSERT_EQ(move(handle, kPositionNumber, 2, kIntentChange), 0);
  ASSERT_EQ(storeNumber(handle, 2, 99.0), 0);
  CursorRequest rewrite = cursor(handle, kPositionNone, 0, kIntentChange);
  ASSERT_EQ(records::rewriteCurrent(&rewrite), 0);
  EXPECT_EQ(std::get<double>(town.value(2, 2)), 99.0);
  EXPECT_EQ(std::get<std::string>(town.value(2, 1)), "P2") << "other columns keep their values";
  EXPECT_EQ(town.physicalCount(), 3);
  // Reads through the same handle without moving, so the handle must serve the rewritten record
  // and not an earlier copy.
  EXPECT_EQ(numeric(handle, 2), 99.0);
}

TEST_F(EngineRecordTest, DeleteCurrentDropsTheRecordFromReads) {
  host::Table& town = makeTown(4);
  EngineTableHandle* handle = openTown(kModeUpdate);
  ASSERT_EQ(move(handle, kPositionNumber, 2), 0);
  ASSERT_EQ(records::deleteCurrent(handle), 0);
  // A delete only marks the record: the physical count stays at 4, the logical count falls to 3,
  // and the handle's own count cell follows the physical one.
  EXPECT_EQ(town.physicalCount(), 4);
  EXPECT_EQ(town.logicalCount(), 3);
  EXPECT_EQ(*handle->physicalRecordCount, 4);
  int32_t count = 0;
  ASSERT_EQ(engine::tableAttribute(handle, kAttributeLogicalCount, &count), 0);
  EXPECT_EQ(count, 3);
  // The cursor stays on number 2 after the delete, so a second delete finds no live record there.
  EXPECT_EQ(records::deleteCurrent(handle), kRawNoRecord) << "already deleted";
  // Reading on from the deleted record gives 3 and 4. After moving to record 1 the list is the
  // same, because reading on starts behind the current record.
  EXPECT_EQ(readOn(handle), (std::vector<int32_t>{3, 4}));
  ASSERT_EQ(move(handle, kPositionFirst), 0);
  EXPECT_EQ(readOn(handle), (std::vector<int32_t>{3, 4}));
}

TEST_F(EngineRecordTest, WritesWithoutACurrentRecordAreRefused) {
  host::Table& town = makeTown(2);
  // Opened for update, so the mode allows writing and only the missing current record can cause
  // the refusals.
  EngineTableHandle* handle = openTown(kModeUpdate);
  CursorRequest rewrite = cursor(handle, kPositionNone, 0, kIntentChange);
  EXPECT_EQ(records::rewriteCurrent(&rewrite), kRawNoRecord);
  EXPECT_EQ(records::deleteCurrent(handle), kRawNoRecord);
  EXPECT_EQ(town.logicalCount(), 2);
}

TEST_F(EngineRecordTest, AnotherHandleSeesWritesAndItsCountCellFollows) {
  makeTown(2);
  EngineTableHandle* writer = openTown(kModeUpdate);
  // The second handle is opened before the add, so its count cell has to change from 2 to 3 while
  // it is open.
  EngineTableHandle* reader = openTown(kModeRead);
  CursorRequest add = cursor(writer, kPositionNone, 0, kIntentAdd);
  ASSERT_EQ(engine::addRecord(&add), 0);
  EXPECT_EQ(*reader->physicalRecordCount, 3);
  ASSERT_EQ(move(reader, kPositionLast), 0);
  // Nothing was stored before the add, so the new record holds the defaults and its name is blank.
  EXPECT_EQ(storedText(reader, 1, 2), "  ");
}

TEST_F(EngineRecordTest, ReleasingARecordLockIsAnsweredAndRecorded) {
  makeTown(1);
  EngineTableHandle* handle = openTown(kModeUpdate);
  CursorRequest request = cursor(handle, kPositionNone, 0, kIntentChange);
  // Forgets the calls made while opening, so the count below covers this release alone. No record
  // is current here, and the release still answers 0.
  host_.calls().clear();
  EXPECT_EQ(records::releaseRecordLock(&request), 0);
  EXPECT_EQ(host_.calls().count(kRecordServiceVector, kRecordReleaseLock), 1);
}

}  // namespace
}  // namespace qor::test
