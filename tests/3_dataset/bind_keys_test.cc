// ProjectColumns and reads through user keys: usable columns, format
// overrides applied only for the read, and keys that are never spent twice.
#include <limits>
#include <tuple>

#include "host/format_service/format_service.h"

#include "tests/support/read_fixture.h"

namespace qor::test {
namespace {

using harness::OpenSpec;
using Names = std::vector<std::string>;
// The failure code that tests plant in a host slot and then expect back unchanged as the result of
// the read; the cast makes it a negative int32_t because the top bit is set.
constexpr int32_t kFailure = static_cast<int32_t>(0x8001F999);

// Each test starts on the open PEOPLE table with character values trimmed. Projections name
// columns by their 1-based place in the table: 1 NAME, 2 AGE, 3 the hidden SECRET, 4 HEIGHT, 5
// CITY.
class ProjectColumnsTest : public ReadFixture {
 protected:
  void SetUp() override {
    ReadFixture::SetUp();
    ASSERT_EQ(openPeople(OpenSpec{.trimCharacterValues = true}), 0);
  }

  // The column's own format as GetColumnDefs reports it: name, width, decimals, length.
  std::tuple<std::string, int16_t, int16_t, int16_t> reportedFormat(int32_t visibleIndex) {
    ContextArray* a[12] = {};
    int32_t columns = 0;
    EXPECT_EQ(GetColumnDefs(component(), call(), nullptr, &columns, &a[0], &a[1], &a[2], &a[3],
                            &a[4], &a[5], &a[6], &a[7], &a[8], &a[9], &a[10], &a[11]),
              0);
    // The name is copied into a std::string here because the array that holds its characters is
    // released just below.
    auto result = std::make_tuple(std::string(elements<char*>(a[4])[visibleIndex]),
                                  elements<int16_t>(a[5])[visibleIndex],
                                  elements<int16_t>(a[6])[visibleIndex],
                                  elements<int16_t>(a[7])[visibleIndex]);
    // A null mask asks for all twelve arrays, so all twelve have to be given back, not just the
    // four that were read.
    for (ContextArray* array : a) release(array);
    return result;
  }
};

// The key count starts at 5, and a new key is the count before it grows: 5, then 6, which leaves
// the count at 7.
TEST_F(ProjectColumnsTest, KeysAreIssuedFromFive) {
  int32_t first = 0, second = 0;
  ASSERT_EQ(project({1}, {}, {}, {}, &first), 0);
  ASSERT_EQ(project({2}, {}, {}, {}, &second), 0);
  EXPECT_EQ(first, 5);
  EXPECT_EQ(second, 6);
  EXPECT_EQ(state()->bindKeyCount, 7);
}

// A refused projection must leave the key count at 5, since keys are limited and a caller could
// not use one it was never given.
TEST_F(ProjectColumnsTest, ArgumentsThatDoNotFitSpendNoKey) {
  struct Case {
    const char* what;
    std::vector<int16_t> columns;
    std::vector<std::optional<std::string>> names;
  };
  // Each case breaks one rule: three names for four columns, a column below the 1-based range, and
  // column 6 of a table that has five.
  const Case cases[] = {
      {"names shorter than the columns", {1, 2, 4, 5}, {"F", "F", "F"}},
      {"column 0", {0}, {}},
      {"column past the table", {6}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(project(c.columns, c.names), kResultOutOfRange) << c.what;
    EXPECT_EQ(state()->bindKeyCount, 5) << c.what;
  }
  // No columns at all.
  int32_t key = -1, status = -1;
  ContextArray* none = ctx_.shorts({});
  // Here the count itself is 0, with an array that is present but empty, so the refusal concerns
  // the count and not a null pointer.
  EXPECT_EQ(ProjectColumns(component(), call(), 0, none, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr, &key, &status),
            kResultOutOfRange);
  // The status started at -1, so 0 shows that it is written even though the call itself answers
  // out of range.
  EXPECT_EQ(status, 0);
  release(none);
}

TEST_F(ProjectColumnsTest, ColumnCountsWhoseRecordsCannotBeSizedAnswerFive) {
  // Projection records of 2^30 columns take a multiple of 2^32 bytes: 0 in 32 bits.
  for (int32_t count : {1 << 30, std::numeric_limits<int32_t>::max()}) {
    // An array that claims the columns without holding them: it must not be read.
    ContextArray claimed{};
    // Only the extent is set and the data pointer stays null, so the array agrees with the count
    // argument and the refusal has to come from the size of the records.
    claimed.firstExtent = count;
    int32_t key = -1, status = -1;
    host_.allocationPlan().clear();
    EXPECT_EQ(ProjectColumns(component(), call(), count, &claimed, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, &key, &status),
              kResultOutOfRange)
        << count;
    // No allocation may even be tried: a size that wrapped to 0 would succeed with a tiny block
    // and then be overrun by the column records.
    EXPECT_EQ(host_.allocationPlan().attempts(), 0) << count;
    EXPECT_EQ(state()->bindKeyCount, 5) << count;
    EXPECT_EQ(key, -1) << count;
  }
}

// The table is closed and its pointer cleared by hand, which leaves an open DataSet with nothing
// behind it. The call must notice this before it allocates the key table or calls the host.
TEST_F(ProjectColumnsTest, ADataSetWithoutTableAnswersEightAndSpendsNoKey) {
  ASSERT_EQ(engine::closeTable(state()->table), 0);
  state()->table = nullptr;
  // Closing the table made host calls of its own; they are cleared so that the check for an empty
  // log covers the projection alone.
  host_.calls().clear();
  EXPECT_EQ(project({1, 2}, {"F", std::nullopt}), kResultNotEntered);
  EXPECT_EQ(state()->bindKeyCount, 5);
  EXPECT_EQ(state()->bindKeys, nullptr);
  EXPECT_TRUE(host_.calls().calls().empty());
}

// Checks that missing codes line up with the numeric output and not with the projected columns.
// Column A appears twice, once formatted and once stored, and only the stored appearance may have
// a code.
TEST_F(ProjectColumnsTest, MissingCodesFollowOnlyTheUnformattedNumericColumns) {
  host::TableSpec spec;
  spec.member = "CODES";
  spec.columns = {host::ColumnSpec{.name = "A", .format = "F", .formatWidth = 4},
                  host::ColumnSpec{.name = "B"},
                  host::ColumnSpec{.name = "C", .type = kCharacterColumn, .length = 4}};
  host::Table& table = host_.engine().createTable(spec);
  host_.engine().appendRecord(
      table, {host::missingValue('A'), host::missingValue('Z'), std::string("c1")});
  host_.engine().appendRecord(table, {7.0, host::missingValue('_'), std::string("c2")});
  // SetUp has already opened PEOPLE, so a fresh DataSet is needed for the new table.
  newDataSet();
  ASSERT_EQ(openPeople(OpenSpec{.member = "CODES", .trimCharacterValues = true}), 0);
  int32_t key = 0;
  // A formatted, then B, C and A again unformatted.
  ASSERT_EQ(project({1, 2, 3, 1}, {"_DEFAULT", std::nullopt, std::nullopt, std::nullopt}, {}, {},
                    &key),
            0);
  // Of the projected A, B, C, A the first becomes text through its own format and C is text
  // already. That leaves B as numeric column 0 and the last A as numeric column 1, which are the
  // positions used below.
  ReadOutput& out = read(kReadFromFirst | kReadMissingCodes, key, 2);
  ASSERT_EQ(out.result, 0);
  ASSERT_EQ(out.numericValues->secondExtent, 2);
  ASSERT_EQ(out.missingNumericValues->secondExtent, 2);
  // The letters run on from A at 33, so Z is 33 + 25 = 58.
  EXPECT_EQ(out.code(0, 0), 58);  // B: Z
  EXPECT_EQ(out.code(0, 1), 33);  // A: A
  EXPECT_EQ(out.code(1, 0), 16);  // B: _
  // A value that is present gets 127, which lies outside the codes of the missing values above.
  EXPECT_EQ(out.code(1, 1), 127);
  EXPECT_EQ(out.number(1, 1), 7.0);
  ASSERT_EQ(out.characterValues->secondExtent, 2);
  // The formatted A takes character column 0, four wide as its format says, and pushes C to column
  // 1.
  EXPECT_EQ(out.text(1, 0), "   7");
  EXPECT_EQ(out.text(1, 1), "c2");
}

// Counting starts at 5, so 25 projections use keys 5 to 29 and bring the count to 30. The next one
// is refused without moving the count, and the last key issued still reads.
TEST_F(ProjectColumnsTest, TheTableHoldsTwentyFiveUserKeys) {
  for (int i = 0; i < 25; ++i) ASSERT_EQ(project({1}), 0) << i;
  EXPECT_EQ(state()->bindKeyCount, 30);
  EXPECT_EQ(project({1}), kResultOutOfRange);
  EXPECT_EQ(state()->bindKeyCount, 30);
  EXPECT_EQ(read(kReadFromFirst, 29, 1).result, 0);
}

// Column 3 is hidden and drops out without an error. CITY, NAME and AGE remain in the order asked
// for, so the texts of the second row are Bergen then Bob, and the age 45 is the only number.
TEST_F(ProjectColumnsTest, HiddenColumnsAreDroppedAndTheRestKeepTheirOrder) {
  int32_t key = 0;
  ASSERT_EQ(project({5, 3, 1, 2}, {}, {}, {}, &key), 0);
  ReadOutput& out = read(kReadFromFirst, key, 2);
  ASSERT_EQ(out.result, 0);
  EXPECT_EQ(out.rowTexts(1), (Names{"Bergen", "Bob"}));
  EXPECT_EQ(out.numericValues->secondExtent, 1);
  EXPECT_EQ(out.number(1, 0), 45.0);
}

// An override sets the column's display format only while its own read runs. Each round reads
// through the projection, then checks that the reported format and the formatted read are back to
// AGE's own width of 3.
TEST_F(ProjectColumnsTest, OverrideFormatsOnlyTheProjectionsRead) {
  int32_t key = 0;
  ASSERT_EQ(project({2, 4}, {"F", std::nullopt}, {7, 0}, {2, 0}, &key), 0);
  for (int i = 0; i < 2; ++i) {  // prepared once, applied after
    ReadOutput& out = read(kReadFromFirst, key, 1);
    ASSERT_EQ(out.result, 0);
    // Width 7 with 2 decimals turns 31 into two blanks and 31.00.
    EXPECT_EQ(out.rowTexts(0), (Names{"  31.00"}));
    EXPECT_EQ(out.number(0, 0), 1.68);  // HEIGHT unformatted
    EXPECT_EQ(reportedFormat(1), std::make_tuple(std::string("F"), int16_t{3}, int16_t{0},
                                                 int16_t{3}));
    ReadOutput& own = read(kReadFromFirst, kKeyFormatted, 1);
    EXPECT_EQ(own.text(0, 1), " 31");
  }
  // Both rounds together load formats twice, so the second round must reuse what the first one
  // prepared.
  EXPECT_EQ(host_.calls().count(kFormatServiceVector, kFormatLoad), 2);  // override, then own
}

// The name _DEFAULT picks the column's own format, and the widths and decimals passed with it are
// ignored. HEIGHT is 1.68 and comes out as 1.7 in six characters, not in the twenty asked for.
TEST_F(ProjectColumnsTest, DefaultNameFormatsWithTheColumnsOwnFormat) {
  int32_t key = 0;
  ASSERT_EQ(project({4, 2}, {"_DEFAULT", "_DEFAULT"}, {20, 20}, {5, 5}, &key), 0);
  ReadOutput& out = read(kReadFromFirst, key, 1);
  ASSERT_EQ(out.result, 0);
  EXPECT_EQ(out.rowTexts(0), (Names{"   1.7", " 31"}));
  EXPECT_EQ(out.numericValues->secondExtent, 0);
}

// Without a name there is no format to apply the width to, so AGE stays a stored number and no
// character column appears.
TEST_F(ProjectColumnsTest, WidthsWithoutNamesHaveNoEffect) {
  int32_t key = 0;
  ASSERT_EQ(project({2}, {}, {9}, {3}, &key), 0);
  ReadOutput& out = read(kReadFromFirst, key, 1);
  ASSERT_EQ(out.result, 0);
  EXPECT_EQ(out.characterValues->secondExtent, 0);
  EXPECT_EQ(out.number(0, 0), 31.0);
}

// A projection may lose all its columns and still be valid. The key is issued, and the read
// reports two rows with zero columns in both arrays.
TEST_F(ProjectColumnsTest, ProjectionOfHiddenColumnsReadsRowsWithoutValues) {
  int32_t key = 0;
  ASSERT_EQ(project({3}, {}, {}, {}, &key), 0);
  ReadOutput& out = read(kReadFromFirst, key, 2);
  ASSERT_EQ(out.result, 0);
  EXPECT_EQ(out.characterValues->firstExtent, 2);
  EXPECT_EQ(out.characterValues->secondExtent, 0);
  EXPECT_EQ(out.numericValues->secondExtent, 0);
}

// The first read succeeds so that the override is prepared. The second then fails while it formats
// text, at a moment when the override is in place, and must restore AGE's own format on its way
// out.
TEST_F(ProjectColumnsTest, FailedReadStillPutsTheOwnFormatBack) {
  int32_t key = 0;
  ASSERT_EQ(project({2}, {"E"}, {10}, {0}, &key), 0);
  ASSERT_EQ(read(kReadFromFirst, key, 1).result, 0);
  host_.slotFailures().failNth(kEngineVector, kEngineCopyFormattedText, 1, kFailure);
  EXPECT_EQ(read(kReadFromFirst, key, 1).result, kFailure);
  EXPECT_EQ(reportedFormat(1), std::make_tuple(std::string("F"), int16_t{3}, int16_t{0},
                                               int16_t{3}));
  ReadOutput& own = read(kReadFromFirst, kKeyFormatted, 1);
  EXPECT_EQ(own.text(0, 1), " 31");
}

// A failed load must not mark the key as prepared. The failure is planted for one load only, so
// the next read with the same key loads the override again and succeeds.
TEST_F(ProjectColumnsTest, FailedOverrideLoadIsPreparedAgainByTheNextRead) {
  int32_t key = 0;
  ASSERT_EQ(project({2}, {"F"}, {6}, {1}, &key), 0);
  host_.slotFailures().failNth(kFormatServiceVector, kFormatLoad, 1, kFailure);
  EXPECT_EQ(read(kReadFromFirst, key, 1).result, kFailure);
  EXPECT_EQ(reportedFormat(1), std::make_tuple(std::string("F"), int16_t{3}, int16_t{0},
                                               int16_t{3}));
  ReadOutput& out = read(kReadFromFirst, key, 1);
  ASSERT_EQ(out.result, 0);
  EXPECT_EQ(out.text(0, 0), "  31.0");
}

// The order of the reads matters. AGE's own format is loaded only after the projection has been
// read once, so a later projected read must put back the format it finds then. Restoring what the
// first read saved would lose the loaded format.
TEST_F(ProjectColumnsTest, OwnFormatLoadedAfterTheFirstReadSurvivesLaterReads) {
  int32_t key = 0;
  ASSERT_EQ(project({2}, {"F"}, {6}, {2}, &key), 0);
  ASSERT_EQ(read(kReadFromFirst, key, 1).result, 0);      // saves AGE's format: none loaded yet
  ASSERT_EQ(read(kReadFromFirst, kKeyFormatted, 1).result, 0);  // loads the own formats
  ReadOutput& projected = read(kReadFromFirst, key, 1);
  EXPECT_EQ(projected.text(0, 0), " 31.00");
  ReadOutput& own = read(kReadFromFirst, kKeyFormatted, 1);
  ASSERT_EQ(own.result, 0);
  EXPECT_EQ(own.text(0, 1), " 31");
}

// One description holds one display format at a time: a column shown
// through an override may be formatted in only one of its appearances.
TEST_F(ProjectColumnsTest, ColumnFormattedTwiceWithAnOverrideIsRefusedBeforeAnything) {
  struct Case {
    const char* what;
    std::vector<int16_t> columns;
    std::vector<std::optional<std::string>> names;
  };
  const Case cases[] = {
      {"the same override twice", {2, 2}, {"F", "F"}},
      {"two overrides", {2, 4, 2}, {"E", std::nullopt, "F"}},
      {"an override, then the own format", {2, 2}, {"F", "_DEFAULT"}},
      {"the own format, then an override", {2, 2}, {"_DEFAULT", "F"}},
      {"an override of HEIGHT, then its own format", {4, 1, 4}, {"E", std::nullopt, "_DEFAULT"}},
      {"four overrides of one column", {2, 2, 2, 2}, {"F", "E", "F", "BEST"}},
  };
  for (const Case& c : cases) {
    // The live blocks are compared around the call, so a refusal after a partial allocation would
    // show up as a leak.
    int64_t blocksBefore = host_.liveBlocks();
    int32_t key = -1;
    // One width and one decimals entry for each column keeps the lengths valid, so only the
    // repeated formatting can be the cause of the refusal.
    std::vector<int16_t> widths(c.columns.size(), 9), decimals(c.columns.size(), 1);
    EXPECT_EQ(project(c.columns, c.names, widths, decimals, &key), kResultOutOfRange) << c.what;
    EXPECT_EQ(host_.liveBlocks(), blocksBefore) << c.what;
    EXPECT_EQ(key, -1) << c.what;
    EXPECT_EQ(state()->bindKeyCount, 5) << c.what;
    EXPECT_EQ(call()->status, 0) << c.what;
  }
  EXPECT_EQ(state()->bindKeys, nullptr);  // the first allocation there would be
}

// Appearances that need no second format: as stored values, or each with the
// column's own format.
TEST_F(ProjectColumnsTest, ColumnRepeatedWithOneFormatReadsAndGivesItsFormatBack) {
  // All three projected columns are numeric, so each one ends up either in texts or in numbers,
  // and the two counts add up to 3 in each case.
  struct Case {
    const char* what;
    std::vector<std::optional<std::string>> names;  // for AGE, HEIGHT, AGE
    Names texts;
    int32_t numbers;
  };
  const Case cases[] = {
      {"an override and the stored value", {"F", std::nullopt, std::nullopt}, {" 31.00"}, 2},
      {"the stored value and an override", {std::nullopt, std::nullopt, "F"}, {" 31.00"}, 2},
      {"the own format twice", {"_DEFAULT", std::nullopt, "_DEFAULT"}, {" 31", " 31"}, 1},
      {"the override also on another column", {"F", "F", std::nullopt}, {" 31.00", "  1.68"}, 1},
  };
  for (const Case& c : cases) {
    // A fresh DataSet for each case means that no format or key is carried over, and the leak
    // checks at the end belong to that case alone.
    newDataSet();
    ASSERT_EQ(openPeople(OpenSpec{.trimCharacterValues = false}), 0) << c.what;
    int32_t key = 0;
    ASSERT_EQ(project({2, 4, 2}, c.names, {6, 6, 6}, {2, 2, 2}, &key), 0) << c.what;
    // The second round takes the path where the formats are already prepared, which has its own
    // chance to leave a wrong format behind.
    for (int i = 0; i < 2; ++i) {  // prepared, then applied
      ReadOutput& out = read(kReadFromFirst, key, 1);
      ASSERT_EQ(out.result, 0) << c.what;
      EXPECT_EQ(out.rowTexts(0), c.texts) << c.what;
      EXPECT_EQ(out.numericValues->secondExtent, c.numbers) << c.what;
      EXPECT_EQ(reportedFormat(1), std::make_tuple(std::string("F"), int16_t{3}, int16_t{0},
                                                   int16_t{3}))
          << c.what;
      // HEIGHT is checked as well because the last case overrides it together with AGE, so two own
      // formats have to be restored after one read.
      EXPECT_EQ(reportedFormat(2), std::make_tuple(std::string("F"), int16_t{6}, int16_t{1},
                                                   int16_t{6}))
          << c.what;
      EXPECT_EQ(read(kReadFromFirst, kKeyFormatted, 1).text(0, 1), " 31") << c.what;
    }
    // The outputs hold host blocks of their own and must go before the live blocks can be expected
    // to reach 0.
    for (ReadOutput& out : outputs_) releaseOutput(out);
    closeDataSet();
    // Closing the DataSet has to free the override's format as well as the columns' own formats.
    EXPECT_EQ(host_.formats().liveFormats(), 0) << c.what;
    EXPECT_EQ(host_.liveBlocks(), 0) << c.what << "\n" << host_.describeLiveBlocks();
  }
}

}  // namespace
}  // namespace qor::test
