// AlterColumnDef and AlterColumnDef_2: one column's name, label, format and
// informat change under exclusive access, the table's access mode is put
// back afterwards, and the DataSet's own view of its columns stays as it was.
#include <map>

#include "2_framework/error_kind_table.h"
#include "host/engine/engine_slots.h"
#include "tests/support/request_spy.h"
#include "tests/support/write_fixture.h"

namespace qor::test {
namespace {

using harness::OpenSpec;
constexpr int32_t kFailure = static_cast<int32_t>(0x8001F999);
constexpr int32_t kAge = 2;  // engine number of WORK.PEOPLE's AGE

// The arguments of one alteration; empty texts leave their part alone.
struct Alteration {
  // With AGE as the default, a test names just the parts it changes and leaves the others empty or
  // 0.
  const char* colName = "AGE";
  const char* newColName = "";
  const char* colLabel = "";
  const char* formatName = "";
  int32_t formatWidth = 0;
  int32_t formatDecimal = 0;
  const char* informatName = "";
  int32_t informatWidth = 0;
  int32_t informatDecimal = 0;
};

// The tests look at a column from two sides: column gives the table's stored definition,
// description the one held by the open handle. An alteration has to leave the two in agreement,
// whether it succeeds or is refused.
class AlterColumnDefTest : public WriteFixture {
 protected:
  void SetUp() override {
    WriteFixture::SetUp();
    ASSERT_EQ(openPeople(OpenSpec{.openMode = kModeUpdate}), 0);
  }

  int32_t alter(const Alteration& a) {
    return raw(AlterColumnDef(component(), call(), a.colName, a.newColName, a.colLabel,
                              a.formatName, a.formatWidth, a.formatDecimal, a.informatName,
                              a.informatWidth, a.informatDecimal));
  }
  // The second form takes 16-bit widths and decimals, so they are narrowed here. Small values such
  // as -1 survive with their sign, but a value like 0x10007 would already become 7 before the
  // call.
  int32_t alter2(const Alteration& a) {
    return raw(AlterColumnDef_2(
        component(), call(), a.colName, a.newColName, a.colLabel, a.formatName,
        static_cast<int16_t>(a.formatWidth), static_cast<int16_t>(a.formatDecimal), a.informatName,
        static_cast<int16_t>(a.informatWidth), static_cast<int16_t>(a.informatDecimal)));
  }

  const host::ColumnSpec& column(int32_t number) {
    // Engine numbers start at 1 and the vector at 0, so AGE, number 2, is at index 1.
    return table().spec().columns[static_cast<size_t>(number - 1)];
  }
  // The open handle's own description of a column, which the method edits in place.
  ColumnDescription& description(int32_t number) {
    return *host_.engine().columnDescription(state()->table, number);
  }
  // Read from the open table at the moment of asking, so it shows whether the mode was put back
  // after the call.
  int32_t modeWord() { return state()->table->modeWord; }

  // The parts of a column that an alteration can change, in one comparable text.
  std::string definition(const host::ColumnSpec& c) {
    // The parts are joined as name, label, format and informat. AGE with the label Age and width 3
    // without decimals in both formats reads "AGE|Age|F 3.0|F 3.0".
    return c.name + "|" + c.label + "|" + c.format + " " + std::to_string(c.formatWidth) + "." +
           std::to_string(c.formatDecimals) + "|" + c.informat + " " +
           std::to_string(c.informatWidth) + "." + std::to_string(c.informatDecimals);
  }

  const std::string ageBefore_ = "AGE|Age|F 3.0|F 3.0";
};

TEST_F(AlterColumnDefTest, ChangesEveryPartOfTheColumnAndRestoresTheMode) {
  ASSERT_EQ(definition(column(kAge)), ageBefore_);
  // 77 is a marker: a successful call has to replace it with 0.
  call()->status = 77;
  host_.calls().clear();
  ASSERT_EQ(alter({.newColName = "YEARS",
                   .colLabel = "Age in years",
                   .formatName = "E",
                   .formatWidth = 10,
                   .formatDecimal = 2,
                   .informatName = "BEST",
                   .informatWidth = 12,
                   .informatDecimal = 1}),
            0);
  EXPECT_EQ(call()->status, 0);
  EXPECT_EQ(definition(column(kAge)), "YEARS|Age in years|E 10.2|BEST 12.1");
  EXPECT_EQ(modeWord(), kModeUpdate);
  // One change of mode to get exclusive access and one to go back. The definition is written once,
  // however many of its parts change.
  EXPECT_EQ(host_.calls().count(kEngineVector, kEngineSetAccessMode), 2);
  EXPECT_EQ(host_.calls().count(kEngineVector, kEngineWriteColumnDefinition), 1);
}

TEST_F(AlterColumnDefTest, ColumnIsFoundByNameInAnyCaseAndTheModeItFoundIsRestored) {
  newDataSet();
  // Opened for reading, so the mode to restore differs from the fixture's. A method that put back
  // a fixed update mode would pass the other tests and fail here.
  ASSERT_EQ(openPeople(OpenSpec{.openMode = kModeRead}), 0);
  RequestSpy spy(host_);
  ASSERT_EQ(alter({.colName = "height", .colLabel = "Height in metres"}), 0);
  EXPECT_EQ(column(4).label, "Height in metres");
  // Exclusive access, then the mode it found, not an update mode.
  EXPECT_EQ(spy.modes, (std::vector<int32_t>{kModeExclusive, kModeRead}));
  EXPECT_EQ(modeWord(), kModeRead);
}

TEST_F(AlterColumnDefTest, EmptyColumnNameAnswersZeroEvenForReadOnly) {
  newDataSet();
  // Read-only is chosen to show which check comes first: with an empty column name the call
  // answers 0 before the read-only setting is looked at.
  ASSERT_EQ(openPeople(OpenSpec{.readOnly = true}), 0);
  call()->status = 77;
  host_.calls().clear();
  EXPECT_EQ(alter({.colName = "", .newColName = "NEVER"}), 0);
  // This early answer still resets the status to 0, unlike the read-only refusal, which leaves the
  // marker in place.
  EXPECT_EQ(call()->status, 0);
  EXPECT_EQ(call()->errorKind, nullptr);
  EXPECT_EQ(tableCalls(), 0);
  EXPECT_EQ(definition(column(kAge)), ageBefore_);
}

TEST_F(AlterColumnDefTest, ReadOnlyDataSetRefusesWithText) {
  newDataSet();
  ASSERT_EQ(openPeople(OpenSpec{.openMode = kModeUpdate, .readOnly = true}), 0);
  call()->status = 77;
  host_.calls().clear();
  EXPECT_EQ(alter({.newColName = "NEVER"}), kResultErrorText);
  // The refusal is reported by result, error kind and text. The engine is not asked, and the
  // status keeps what it held.
  EXPECT_EQ(call()->status, 77);
  EXPECT_EQ(call()->errorKind, errorKindRecord(kErrorReadOnly));
  // The length of the read-only message, the same text that AddRecords gives for a read-only
  // DataSet.
  EXPECT_EQ(ctx_.errorText().size(), 106u);
  EXPECT_EQ(tableCalls(), 0);
  EXPECT_EQ(definition(column(kAge)), ageBefore_);
}

TEST_F(AlterColumnDefTest, NothingToChangeStillWritesTheDescriptionBack) {
  host_.calls().clear();
  EXPECT_EQ(alter({}), 0);
  EXPECT_EQ(host_.calls().count(kColumnServiceVector, kColumnDescribe), 1);
  EXPECT_EQ(host_.calls().count(kEngineVector, kEngineWriteColumnDefinition), 1);
  EXPECT_EQ(host_.calls().count(kEngineVector, kEngineSetAccessMode), 2);
  // Name and label have engine calls of their own, which are left out when their text is empty.
  // The definition is written regardless, and with it come both changes of mode.
  EXPECT_EQ(host_.calls().count(kEngineVector, kEngineSetColumnName), 0);
  EXPECT_EQ(host_.calls().count(kEngineVector, kEngineSetColumnLabel), 0);
  EXPECT_EQ(definition(column(kAge)), ageBefore_);
  EXPECT_EQ(modeWord(), kModeUpdate);
}

TEST_F(AlterColumnDefTest, WidthsAndDecimalsGoOnlyWithANameOfTheirKind) {
  struct Case {
    const char* what;
    Alteration alteration;
    std::string after;
  };
  // The numbers are given in every case but the last with both kinds filled in, so a width taken
  // without its name would show at once. In the last, 0x10007 keeps its low 16 bits, 7, and
  // 0x20001 keeps 1.
  const Case cases[] = {
      {"no names", {.formatWidth = 12, .formatDecimal = 3, .informatWidth = 9,
                    .informatDecimal = 4},
       ageBefore_},
      {"format name only", {.formatName = "F", .formatWidth = 12, .formatDecimal = 3,
                            .informatWidth = 9, .informatDecimal = 4},
       "AGE|Age|F 12.3|F 3.0"},
      {"informat name only", {.formatWidth = 12, .formatDecimal = 3, .informatName = "F",
                              .informatWidth = 9, .informatDecimal = 4},
       "AGE|Age|F 3.0|F 9.4"},
      {"low 16 bits", {.formatName = "F", .formatWidth = 0x10007, .formatDecimal = 0x20001},
       "AGE|Age|F 7.1|F 3.0"},
  };
  for (const Case& c : cases) {
    // The table is made again for each case, because the expected texts assume AGE's original
    // formats.
    closeDataSet();
    makePeople();
    ASSERT_EQ(openPeople(OpenSpec{.openMode = kModeUpdate}), 0);
    EXPECT_EQ(alter(c.alteration), 0) << c.what;
    EXPECT_EQ(definition(column(kAge)), c.after) << c.what;
  }
}

TEST_F(AlterColumnDefTest, FormatNamesAreCutOrPaddedToEightCharacters) {
  ASSERT_EQ(alter({.formatName = "LONGFORMAT", .informatName = "E"}), 0);
  // The description holds names in fields of exactly 8 characters: "LONGFORMAT" loses its last
  // two, and "E" is filled up with seven blanks. The table's own definition shows the name without
  // them.
  EXPECT_EQ(field(description(kAge).formatName, 8), "LONGFORM");
  EXPECT_EQ(field(description(kAge).informatName, 8), "E       ");
  EXPECT_EQ(column(kAge).format, "LONGFORM");
  EXPECT_EQ(column(kAge).informat, "E");
}

TEST_F(AlterColumnDefTest, AlterColumnDef2WidensEveryWidthWithItsSign) {
  struct Case {
    const char* what;
    bool second;
  };
  for (const Case& c : {Case{"AlterColumnDef", false}, Case{"AlterColumnDef_2", true}}) {
    closeDataSet();
    makePeople();
    ASSERT_EQ(openPeople(OpenSpec{.openMode = kModeUpdate}), 0);
    const Alteration minusOne{.formatName = "F", .formatWidth = -1, .formatDecimal = -1,
                              .informatName = "F", .informatWidth = -1,
                              .informatDecimal = -1};
    // The engine takes no negative width; the description it was handed shows
    // what was sent, and the refusal puts the open table's description back.
    RequestSpy spy(host_);
    // Both forms get the same -1. A 16-bit value widened without its sign would arrive as 65535,
    // and the checks on the description sent would fail.
    int32_t rc = c.second ? alter2(minusOne) : alter(minusOne);
    EXPECT_EQ(rc, host::kRawBadArgument) << c.what;
    // The spy's record is needed because the open description no longer shows the -1 by now: it
    // has been put back to width 3.
    ASSERT_EQ(spy.definitions.size(), 1u) << c.what;
    const ColumnDescription& sent = spy.definitions[0].description;
    EXPECT_EQ(spy.definitions[0].column, kAge) << c.what;
    EXPECT_EQ(description(kAge).formatWidth, 3) << c.what;
    EXPECT_EQ(description(kAge).informatWidth, 3) << c.what;
    EXPECT_EQ(sent.formatWidth, -1) << c.what;
    EXPECT_EQ(sent.formatDecimals, -1) << c.what;
    EXPECT_EQ(sent.informatWidth, -1) << c.what;
    EXPECT_EQ(sent.informatDecimals, -1) << c.what;
    // Refused, the formats stay the column's own.
    EXPECT_EQ(description(kAge).formatWidth, 3) << c.what;
    EXPECT_EQ(description(kAge).informatWidth, 3) << c.what;
    EXPECT_EQ(modeWord(), kModeUpdate) << c.what;
  }
  closeDataSet();
  makePeople();
  ASSERT_EQ(openPeople(OpenSpec{.openMode = kModeUpdate}), 0);
  // The loop covers refusals, so an accepted change through the second form is checked here. The
  // label is left empty and therefore stays "Age".
  ASSERT_EQ(alter2({.newColName = "YEARS", .formatName = "E", .formatWidth = 10,
                    .formatDecimal = 2, .informatName = "BEST", .informatWidth = 12,
                    .informatDecimal = 1}),
            0);
  EXPECT_EQ(definition(column(kAge)), "YEARS|Age|E 10.2|BEST 12.1");
}

// The rename and relabel go to the open table's description before the engine
// takes the whole definition; when it refuses, the description is put back,
// so the column keeps its old name for the DataSet as for the table.
TEST_F(AlterColumnDefTest, ARefusedDefinitionPutsTheNameAndLabelBack) {
  // The width -1 is what the engine refuses. Name and label are valid by themselves and have been
  // set by then, so there is something to put back.
  EXPECT_EQ(alter({.newColName = "YEARS", .colLabel = "Years", .formatName = "F",
                   .formatWidth = -1}),
            host::kRawBadArgument);
  host::ColumnSpec described;
  // Turns the handle's description into a ColumnSpec, so that definition can compare both sides
  // with the same text.
  host::takeDescribedNames(description(kAge), described);
  EXPECT_EQ(definition(described), ageBefore_);
  EXPECT_EQ(definition(column(kAge)), ageBefore_);
  EXPECT_EQ(modeWord(), kModeUpdate);
  // Looking up the new name must fail and the old name must work. This checks the column lookup
  // itself and not just the stored texts.
  EXPECT_EQ(alter({.colName = "YEARS", .colLabel = "Never"}), host::kRawNotFound);
  ASSERT_EQ(alter({.colLabel = "Age again"}), 0);
  EXPECT_EQ(definition(column(kAge)), "AGE|Age again|F 3.0|F 3.0");
}

TEST_F(AlterColumnDefTest, UnknownColumnIsRaisedAfterTheModeIsRestored) {
  call()->status = 77;
  host_.calls().clear();
  EXPECT_EQ(alter({.colName = "NOPE", .newColName = "X"}), host::kRawNotFound);
  EXPECT_EQ(call()->status, host::kRawNotFound);
  // The column is looked up under exclusive access, so the mode has to be put back on this path
  // too: two changes of mode, although no column was described.
  EXPECT_EQ(host_.calls().count(kEngineVector, kEngineSetAccessMode), 2);
  EXPECT_EQ(host_.calls().count(kColumnServiceVector, kColumnDescribe), 0);
  EXPECT_EQ(modeWord(), kModeUpdate);
}

TEST_F(AlterColumnDefTest, RefusedExclusiveAccessDependsOnTheInterfaceLevel) {
  // A second DataSet holds the same table open, which keeps the first from getting exclusive
  // access.
  harness::DataSetHarness other(host_.callOwner());
  ASSERT_EQ(other.open(ctx_, OpenSpec{.member = "PEOPLE"}), 0);
  struct Case {
    std::optional<int32_t> level;
    bool text;
  };
  for (const Case& c : {Case{2, true}, Case{3, true}, Case{1, false}, Case{0, false},
                        Case{std::nullopt, false}}) {
    // The level decides how the refusal is reported: 2 and 3 give a text and an error kind, while
    // 1, 0 and no level give the engine's raw code in the result and the status.
    ctx_.setInterfaceLevel(c.level);
    ctx_.clearError();
    call()->status = 77;
    host_.calls().clear();
    int32_t rc = alter({.newColName = "YEARS"});
    std::string level = c.level ? std::to_string(*c.level) : "none";
    if (c.text) {
      EXPECT_EQ(rc, kResultErrorText) << level;
      EXPECT_EQ(ctx_.errorText(), "ERROR: Exclusive access to this file could not be obtained.")
          << level;
      // Fatal on failure, because the next line reads through the pointer.
      ASSERT_EQ(call()->errorKind, errorKindRecord(kErrorExclusiveAccess)) << level;
      EXPECT_EQ(call()->errorKind->code, static_cast<int32_t>(0x80047007)) << level;
      EXPECT_EQ(call()->status, 77) << level;
    } else {
      EXPECT_EQ(rc, host::kRawTableInUse) << level;
      EXPECT_EQ(call()->status, host::kRawTableInUse) << level;
      EXPECT_EQ(call()->errorKind, nullptr) << level;
    }
    // Nothing else is asked of the engine, and nothing is restored.
    EXPECT_EQ(tableCalls(), 1) << level;
    EXPECT_EQ(modeWord(), kModeUpdate) << level;
    EXPECT_EQ(definition(column(kAge)), ageBefore_) << level;
  }
  ctx_.setInterfaceLevel(std::nullopt);
  ctx_.clearError();
  // The second DataSet is not managed by the fixture, so it is closed here.
  other.close(ctx_);
}

TEST_F(AlterColumnDefTest, DataSetKeepsItsColumnsAndLoadedFormats) {
  ReadOutput& before = read(kReadFromFirst, kKeyFormatted, 1);
  ASSERT_EQ(before.result, 0);
  // A copy of the numbers, not the pointer: through the pointer, a later change would alter both
  // sides of the comparison.
  std::vector<int16_t> numbers(state()->columnNumbers,
                               state()->columnNumbers + state()->columnCount);
  ColumnDescription& age = description(kAge);
  // The pointer to the loaded format is kept for a comparison after the change. The alteration
  // edits names and widths in the description but must leave this pointer alone.
  LoadedFormat* display = age.displayFormat;
  ASSERT_EQ(alter({.newColName = "YEARS", .formatName = "E", .formatWidth = 10}), 0);
  EXPECT_EQ(std::vector<int16_t>(state()->columnNumbers,
                                 state()->columnNumbers + state()->columnCount),
            numbers);
  EXPECT_EQ(state()->formatsLoaded, 1);
  EXPECT_EQ(age.displayFormat, display);
  // The format loaded before the change still serves the reads.
  ReadOutput& after = read(kReadFromFirst, kKeyFormatted, 1);
  ASSERT_EQ(after.result, 0);
  EXPECT_EQ(after.text(0, 0), before.text(0, 0));
}

}  // namespace
}  // namespace qor::test
