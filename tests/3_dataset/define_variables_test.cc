// defineVariables: the columns reach the engine as given, the column list
// holds exactly the added columns, and the table ends in update mode, in
// place or reopened; a failure that costs the table leaves a DataSet without
// table or columns that refuses every change.
#include <cstring>
#include <functional>

#include "3_dataset/write_methods.h"
#include "tests/support/write_fixture.h"

namespace qor::test {
namespace {

using harness::OpenSpec;
// Top bit set, so the value is negative as an int32_t. Tests inject it and expect it back
// unchanged.
constexpr int32_t kFailure = static_cast<int32_t>(0x8001F999);
// Not one of the codes that make defineVariables reopen the table, so a mode change that fails
// with it costs the table.
constexpr int32_t kRefused = static_cast<int32_t>(0x8001F8A2);

// Runs defineVariables on a table opened for creation: openFresh first, then define, which makes
// the input arrays, calls the method and releases them. makeArrays and defineMade stand apart so
// that a test can hold the arrays itself and count memory blocks around the call alone.
class DefineVariablesTest : public WriteFixture {
 protected:
  // Opens WORK.FRESH for creation.
  int32_t openFresh() {
    // A new DataSet each time, so that a test can call this once per case in a loop.
    newDataSet();
    OpenSpec spec;
    spec.member = "FRESH";
    spec.openMode = kModeUpdate | kOpenModeCreate;
    return dataset().open(ctx_, spec);
  }

  // The ten arrays; empty ones are "not given".
  struct Columns {
    // Entry i of each array describes column i, and the number of names sets the number of
    // columns. A label may be std::nullopt, which the table shows as an empty label.
    Texts names;
    Texts labels;
    // 0 makes a numeric column and 1 a character column.
    std::vector<int32_t> types;
    // A numeric column given length 0 ends up with length 8.
    std::vector<int32_t> lengths;
    Texts formatNames;
    std::vector<int16_t> formatWidths;
    std::vector<int16_t> formatDecimals;
    Texts informatNames;
    std::vector<int16_t> informatWidths;
    std::vector<int16_t> informatDecimals;
  };

  // Numeric, character, numeric, so the counts must come out as 2 and 1. The middle column carries
  // the forms of "nothing given" inside a full array: no label, width and decimals of -1, and an
  // empty informat name.
  static Columns threeColumns() {
    return Columns{.names = {"ID", "TITLE", "PRICE"},
                   .labels = {"Identifier", std::nullopt, "Price in euro"},
                   .types = {0, 1, 0},
                   .lengths = {0, 20, 0},
                   .formatNames = {"F", "$", "E"},
                   .formatWidths = {5, -1, 10},
                   .formatDecimals = {0, -1, 2},
                   .informatNames = {"F", "", "F"},
                   .informatWidths = {5, 0, 10},
                   .informatDecimals = {0, 0, 2}};
  }

  // Makes the ten input arrays (kept until releaseArrays).
  void makeArrays(const Columns& c) {
    // The order matters: defineMade passes these on by index, 0 to 9, so both lists must change
    // together.
    arrays_ = {ctx_.texts(c.names),           ctx_.texts(c.labels),
               ctx_.ints(c.types),            ctx_.ints(c.lengths),
               ctx_.texts(c.formatNames),     ctx_.shorts(c.formatWidths),
               ctx_.shorts(c.formatDecimals), ctx_.texts(c.informatNames),
               ctx_.shorts(c.informatWidths), ctx_.shorts(c.informatDecimals)};
  }
  void releaseArrays() {
    for (ContextArray* array : arrays_) ctx_.release(array);
    // Emptied so that a second call cannot release the same arrays again.
    arrays_.clear();
  }
  int32_t defineMade() {
    // Reads ten entries without a check, so makeArrays must have run and releaseArrays must not
    // have. It may be called repeatedly on the same arrays.
    DefineVariablesBlock block{arrays_[0], arrays_[1], arrays_[2], arrays_[3], arrays_[4],
                               arrays_[5], arrays_[6], arrays_[7], arrays_[8], arrays_[9]};
    return raw(defineVariables(component(), call(), &block));
  }
  // The arrays are gone when this returns, whatever the result. Later checks therefore see only
  // what the table and the state have taken over.
  int32_t define(const Columns& c) {
    makeArrays(c);
    int32_t rc = defineMade();
    releaseArrays();
    return rc;
  }

  // Dereferences what findTable returns, so call it only once WORK.FRESH exists.
  host::Table& fresh() { return *host_.engine().findTable("WORK", "FRESH"); }
  std::vector<ContextArray*> arrays_;
};

TEST_F(DefineVariablesTest, ColumnsReachTheTableAsGiven) {
  ASSERT_EQ(openFresh(), 0);
  ASSERT_EQ(define(threeColumns()), 0);
  const host::TableSpec& spec = fresh().spec();
  ASSERT_EQ(spec.columns.size(), 3u);
  EXPECT_EQ(spec.columns[0].name, "ID");
  EXPECT_EQ(spec.columns[0].type, kNumericColumn);
  // threeColumns gave length 0 for this numeric column.
  EXPECT_EQ(spec.columns[0].length, 8);
  EXPECT_EQ(spec.columns[0].label, "Identifier");
  EXPECT_EQ(spec.columns[0].format, "F");
  EXPECT_EQ(spec.columns[0].formatWidth, 5);
  EXPECT_EQ(spec.columns[1].type, kCharacterColumn);
  EXPECT_EQ(spec.columns[1].length, 20);
  EXPECT_EQ(spec.columns[1].label, "");
  EXPECT_EQ(spec.columns[1].format, "$");
  EXPECT_EQ(spec.columns[1].formatWidth, 0);  // -1 kept the engine's default
  EXPECT_EQ(spec.columns[1].informat, "");
  EXPECT_EQ(spec.columns[2].formatDecimals, 2);
  EXPECT_EQ(spec.columns[2].informatWidth, 10);

  DataSetState* s = state();
  ASSERT_EQ(s->columnCount, 3);
  EXPECT_EQ(s->columnNumbers[0], 1);
  EXPECT_EQ(s->columnNumbers[2], 3);
  EXPECT_EQ(s->numericColumnCount, 2);
  EXPECT_EQ(s->characterColumnCount, 1);
  // The request is needed only for a possible reopen, so it is dropped once the definition is
  // through.
  EXPECT_EQ(s->openRequest, nullptr);
  EXPECT_NE(s->defineHandle, nullptr);  // released by the teardown
  // Changed in place, the table carries kModeUpdate. A reopened one can carry kModeReopenUpdate
  // instead, which tells the two paths apart.
  EXPECT_EQ(s->table->modeWord, kModeUpdate);
}

// Names, types and lengths are enough. Columns without a label array get empty labels.
TEST_F(DefineVariablesTest, OptionalArraysMayBeLeftOut) {
  ASSERT_EQ(openFresh(), 0);
  Columns c{.names = {"A", "B"}, .types = {0, 1}, .lengths = {8, 3}};
  ASSERT_EQ(define(c), 0);
  EXPECT_EQ(fresh().spec().columns[1].length, 3);
  EXPECT_EQ(fresh().spec().columns[0].label, "");
}

TEST_F(DefineVariablesTest, ColumnsTheEngineDoesNotAddTakeNoPlaceInTheList) {
  ASSERT_EQ(openFresh(), 0);
  // The second "A" repeats a name and is not added, yet the call succeeds. It is not counted
  // either: one numeric column from the first A and one character column from C. C is third in the
  // arrays but takes number 2 in the table.
  Columns c{.names = {"A", "A", "C"}, .types = {0, 1, 1}, .lengths = {0, 4, 6}};
  ASSERT_EQ(define(c), 0);
  DataSetState* s = state();
  ASSERT_EQ(s->columnCount, 2);
  EXPECT_EQ(s->numericColumnCount, 1);
  EXPECT_EQ(s->characterColumnCount, 1);
  EXPECT_EQ(s->columnNumbers[0], 1);
  EXPECT_EQ(s->columnNumbers[1], 2);  // C, the table's second column
  EXPECT_EQ(fresh().spec().columns[1].name, "C");
}

TEST_F(DefineVariablesTest, ArraysShorterThanTheColumnsAreRefused) {
  struct Case {
    const char* what;
    Columns columns;
  };
  Columns shortTypes{.names = {"A", "B"}, .types = {0}, .lengths = {8, 8}};
  Columns shortLengths{.names = {"A", "B"}, .types = {0, 0}, .lengths = {8}};
  // Labels may be left out altogether, but an array that is given must cover every name: one label
  // for two names is refused. The same goes for the widths below.
  Columns shortLabels{.names = {"A", "B"}, .labels = {"x"}, .types = {0, 0}, .lengths = {8, 8}};
  Columns shortWidths{.names = {"A", "B"}, .types = {0, 0}, .lengths = {8, 8},
                      .formatWidths = {3}};
  for (const Case& c : {Case{"types", shortTypes}, Case{"lengths", shortLengths},
                        Case{"labels", shortLabels}, Case{"widths", shortWidths}}) {
    ASSERT_EQ(openFresh(), 0);
    // Opening FRESH made engine calls of its own. After this, a count of 0 shows that the arrays
    // are checked before the engine is asked for anything.
    host_.calls().clear();
    EXPECT_EQ(define(c.columns), kResultOutOfRange) << c.what;
    EXPECT_EQ(host_.calls().countVector(kEngineVector), 0) << c.what;
  }
}

TEST_F(DefineVariablesTest, ModeThatCannotChangeInPlaceReopensTheTable) {
  host_.engine().setRefuseInPlaceModeChange(true);
  ASSERT_EQ(openFresh(), 0);
  ASSERT_EQ(define(threeColumns()), 0);
  EXPECT_EQ(host_.calls().count(kEngineVector, kEngineCloseTable), 1);
  // One open from openFresh and one from the reopen, with a single close between them.
  EXPECT_EQ(host_.calls().count(kEngineVector, kEngineOpenTable), 2);
  EXPECT_EQ(host_.engine().lastOpenRequest()->openMode, kModeReopenUpdate);
  EXPECT_EQ(state()->openRequest, nullptr);
  // On the in-place path the definition stays until the teardown. Here it is released together
  // with the table handle that was closed.
  EXPECT_EQ(state()->defineHandle, nullptr);
  EXPECT_EQ(host_.engine().liveDefinitions(), 0);
  ASSERT_NE(state()->table, nullptr);
  // The reopened table already knows the three columns, so the definition outlived the close.
  EXPECT_EQ(state()->table->columnCount, 3);
  EXPECT_EQ(host_.engine().openHandles(), 1);
}

TEST_F(DefineVariablesTest, EitherFormOfTheInPlaceRefusalReopens) {
  // The first two codes differ only in bit 30, 0x80000000 against 0xC0000000 in the upper part.
  // All three must lead to a reopen and not to an error.
  for (int32_t code : {static_cast<int32_t>(0x80121013), static_cast<int32_t>(0xC0121013),
                       static_cast<int32_t>(0x8041F820)}) {
    ASSERT_EQ(openFresh(), 0);
    host_.calls().clear();
    host_.slotFailures().failNth(kEngineVector, kEngineSetAccessMode, 1, code);
    EXPECT_EQ(define(threeColumns()), 0) << std::hex << code;
    // The calls were cleared after openFresh, so the one open counted is the reopen.
    EXPECT_EQ(host_.calls().count(kEngineVector, kEngineOpenTable), 1) << std::hex << code;
    host_.slotFailures().clear();
  }
}

// Any code outside the reopen group ends the table: it is closed, the definition and the request
// are released, and the code reaches the caller unchanged.
TEST_F(DefineVariablesTest, OtherModeFailuresCloseTheTableAndRaise) {
  ASSERT_EQ(openFresh(), 0);
  host_.slotFailures().failNth(kEngineVector, kEngineSetAccessMode, 1, kRefused);
  EXPECT_EQ(define(threeColumns()), kRefused);
  EXPECT_EQ(call()->status, kRefused);
  EXPECT_EQ(state()->table, nullptr);
  EXPECT_EQ(state()->defineHandle, nullptr);
  EXPECT_EQ(state()->openRequest, nullptr);
  EXPECT_EQ(host_.engine().openHandles(), 0);
  EXPECT_EQ(host_.engine().liveDefinitions(), 0);
}

TEST_F(DefineVariablesTest, FailedReopenLeavesNoHandleToCloseTwice) {
  constexpr int32_t kGone = static_cast<int32_t>(0x8001F8C1);
  host_.engine().setRefuseInPlaceModeChange(true);
  ASSERT_EQ(openFresh(), 0);
  // Counting starts when the failure is set, so the open in openFresh does not count and the first
  // one hit is the reopen.
  host_.slotFailures().failNth(kEngineVector, kEngineOpenTable, 1, kGone);
  EXPECT_EQ(define(threeColumns()), kGone);
  EXPECT_EQ(state()->table, nullptr);
  EXPECT_EQ(state()->openRequest, nullptr);
  closeDataSet();
  // The single close is the one made before the reopen. If the state had kept the old handle,
  // closeDataSet would have closed it again and the count would be 2.
  EXPECT_EQ(host_.calls().count(kEngineVector, kEngineCloseTable), 1);
}

TEST_F(DefineVariablesTest, TableThatHasColumnsKeepsThemWhenTheEngineRefusesNewOnes) {
  ASSERT_EQ(openPeople(OpenSpec{.openMode = kModeUpdate}), 0);
  // Kept to compare addresses later: the state must hold the very same list afterwards, not a
  // rebuilt one.
  int16_t* numbers = state()->columnNumbers;
  // A marker value, so that the check below proves the status was really written.
  call()->status = 77;
  EXPECT_EQ(define(Columns{.names = {"EXTRA"}, .types = {0}, .lengths = {8}}),
            host::kRawBadArgument);
  EXPECT_EQ(call()->status, host::kRawBadArgument);
  EXPECT_EQ(state()->columnNumbers, numbers);
  EXPECT_EQ(state()->columnCount, 4);
  EXPECT_EQ(state()->numericColumnCount, 2);
  EXPECT_EQ(state()->characterColumnCount, 2);
  EXPECT_EQ(state()->defineHandle, nullptr);
  EXPECT_EQ(host_.engine().liveDefinitions(), 0);
  // The DataSet goes on working with the columns it had.
  StoredArrays in = stored({{"Dave", 52, 1.9, "Lund"}});
  ASSERT_EQ(add(kKeyStored, in.numeric, nullptr, in.character).result, 0);
  // The table had three records, so the added one is number 4.
  EXPECT_EQ(row(4), rowOf({"Dave", 52, 1.9, "Lund"}));
}

TEST_F(DefineVariablesTest, ColumnListItReplacesIsGivenBack) {
  ASSERT_EQ(openFresh(), 0);
  // A list as an earlier definition would have left it; the teardown gives
  // back only the list the state holds, so a list not given back shows as a
  // block left over.
  auto* earlier =
      static_cast<int16_t*>(poolAllocate(component()->pool, 2 * sizeof(int16_t), kPoolCleared));
  ASSERT_NE(earlier, nullptr);
  state()->columnNumbers = earlier;
  // Matches the two int16_t allocated above, so that list and count agree as after a real
  // definition.
  state()->columnCount = 2;
  ASSERT_EQ(define(threeColumns()), 0);
  // Compares addresses only. The earlier list has been given back by now and must not be read.
  EXPECT_NE(state()->columnNumbers, earlier);
  EXPECT_EQ(state()->columnCount, 3);
  EXPECT_EQ(state()->columnNumbers[1], 2);
}

TEST_F(DefineVariablesTest, DefiningAgainReleasesTheEarlierDefinition) {
  struct Case {
    const char* what;
    bool firstCompletes;
    int32_t secondResult;
    int64_t definitionsAfter;  // the second one, kept until the teardown
  };
  // In the first case the completion fails, one definition stays live, and the second call
  // releases it and succeeds with its own, leaving 1. In the second case the first call completes,
  // the next one releases that definition and is refused, leaving 0.
  const Case cases[] = {
      {"after a definition that did not complete", false, 0, 1},
      // The table has its columns now: the engine refuses a new definition.
      {"after a completed definition", true, host::kRawBadArgument, 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(openFresh(), 0);
    if (!c.firstCompletes)
      host_.slotFailures().failNth(kEngineVector, kEngineCompleteDefinition, 1, kFailure);
    EXPECT_EQ(define(threeColumns()), c.firstCompletes ? 0 : kFailure) << c.what;
    // Cleared so that the second definition runs without an injected failure.
    host_.slotFailures().clear();
    ASSERT_EQ(host_.engine().liveDefinitions(), 1) << c.what;
    EXPECT_EQ(define(threeColumns()), c.secondResult) << c.what;
    EXPECT_EQ(host_.engine().liveDefinitions(), c.definitionsAfter) << c.what;
    // Three columns either way: from the second definition in the first case, from the first
    // definition in the second.
    EXPECT_EQ(state()->columnCount, 3) << c.what;
    EXPECT_EQ(fresh().spec().columns.size(), 3u) << c.what;
    closeDataSet();
    EXPECT_EQ(host_.engine().liveDefinitions(), 0) << c.what;
  }
}

TEST_F(DefineVariablesTest, ReopenAsksForTheUpdateModeThatSuitsTheKeptOpenMode) {
  struct Case {
    const char* what;
    int32_t keptMode;
    int32_t reopenMode;
  };
  // A kept open mode other than 0 leads to kModeReopenUpdate, and a kept mode of 0 leads to plain
  // kModeUpdate.
  const Case cases[] = {
      {"open mode given", kModeUpdate | kOpenModeCreate, kModeReopenUpdate},
      {"open mode 0", 0, kModeUpdate},
  };
  host_.engine().setRefuseInPlaceModeChange(true);
  for (const Case& c : cases) {
    ASSERT_EQ(openFresh(), 0);
    // The request as a creator's open mode left it.
    state()->openRequest->openMode = c.keptMode;
    ASSERT_EQ(define(threeColumns()), 0) << c.what;
    EXPECT_EQ(host_.engine().lastOpenRequest()->openMode, c.reopenMode) << c.what;
    ASSERT_NE(state()->table, nullptr) << c.what;
    EXPECT_EQ(state()->table->modeWord, c.reopenMode) << c.what;
    // The reopened table takes records into its new columns.
    AddOutput& out = add(kKeyStored, doubleMatrix(1, 2, {7, 9.5}), nullptr,
                         textMatrix(1, 1, {"Dune"}));
    EXPECT_EQ(out.result, 0) << c.what;
    // Values come back in column order, so the two numbers of the matrix land on either side of
    // the text: 7 in ID, Dune in TITLE, 9.5 in PRICE.
    EXPECT_EQ(row(1, "FRESH"), (Row{"7", "Dune", "9.5"})) << c.what;
    // Released only here because out is still read above. Each round then starts with no arrays of
    // the previous one.
    releaseOutputs();
    releaseInputs();
  }
}

TEST_F(DefineVariablesTest, FailureThatCostsTheTableLeavesNoColumnsBehind) {
  struct Case {
    const char* what;
    bool refuseInPlace;  // the mode change needs a reopen
    uint32_t slot;       // of the engine vector, failing on its first call
    int32_t code;
  };
  // Three points at which the table is lost: the mode change itself, the open that follows the
  // close, and the column preparation after that open succeeded. The last one must also close the
  // handle just opened. A creating open prepares no columns, so the first preparation is the
  // reopened table's.
  const Case cases[] = {
      {"mode change refused", false, kEngineSetAccessMode, kRefused},
      {"reopen refused", true, kEngineOpenTable, host::kRawNotFound},
      {"reopened table's columns not prepared", true, kEnginePrepareColumns, kFailure},
  };
  for (const Case& c : cases) {
    // Set in every round, so a true from one case cannot carry over into another.
    host_.engine().setRefuseInPlaceModeChange(c.refuseInPlace);
    ASSERT_EQ(openFresh(), 0);
    host_.slotFailures().failNth(kEngineVector, c.slot, 1, c.code);
    EXPECT_EQ(define(threeColumns()), c.code) << c.what;
    // Shows that the injected failure was really met, so the code below comes from the intended
    // step.
    EXPECT_EQ(host_.slotFailures().injected(), 1) << c.what;
    host_.slotFailures().clear();
    EXPECT_EQ(call()->status, c.code) << c.what;
    DataSetState* s = state();
    EXPECT_EQ(s->table, nullptr) << c.what;
    EXPECT_EQ(s->columnCount, 0) << c.what;
    EXPECT_EQ(s->numericColumnCount, 0) << c.what;
    EXPECT_EQ(s->characterColumnCount, 0) << c.what;
    EXPECT_EQ(s->columnNumbers, nullptr) << c.what;
    EXPECT_EQ(s->defineHandle, nullptr) << c.what;
    EXPECT_EQ(s->openRequest, nullptr) << c.what;
    EXPECT_EQ(host_.engine().openHandles(), 0) << c.what;
    EXPECT_EQ(host_.engine().liveDefinitions(), 0) << c.what;
    host_.calls().clear();
    closeDataSet();
    // The table was closed, if it was open, inside defineVariables, so the teardown has nothing
    // left to close.
    EXPECT_EQ(host_.calls().count(kEngineVector, kEngineCloseTable), 0) << c.what;
  }
}

// Once the table is gone, each method must return before it touches its outputs, the call's
// status, the engine, memory or the state. Every method in the list is run against the same lost
// table.
TEST_F(DefineVariablesTest, DataSetThatLostItsTableRefusesEveryMethodWithEight) {
  ASSERT_EQ(openFresh(), 0);
  host_.slotFailures().failNth(kEngineVector, kEngineSetAccessMode, 1, kRefused);
  ASSERT_EQ(define(threeColumns()), kRefused);
  host_.slotFailures().clear();
  ASSERT_EQ(state()->table, nullptr);

  ContextArray* marks = keep(ctx_.bytes(std::vector<uint8_t>(8, 1)));
  ContextArray* numbers = doubleMatrix(1, 2, {7, 9.5});
  ContextArray* texts = textMatrix(1, 1, {"Dune"});
  // With this the update case shows that the refusal does not depend on there being a bookmark to
  // work on.
  ContextArray* noBookmark = keep(ctx_.bytes({}));
  // Made before any block count is taken and released after the loop, so the defineVariables entry
  // neither adds nor frees blocks of its own.
  makeArrays(threeColumns());
  struct Method {
    const char* what;
    std::function<int32_t()> call;
    // Must run straight after call, because it looks at the newest entry in the fixture's outputs.
    // Methods without output arrays simply return true.
    std::function<bool()> outputsNone;
  };
  const Method methods[] = {
      {"AddRecords",
       [&] { return add(kKeyStored, numbers, nullptr, texts).result; },
       [&] { return added_.back().bookmarks == nullptr && added_.back().status == 0; }},
      {"AddRecords, key 3",
       [&] { return add(kKeyFormatted, nullptr, nullptr, texts).result; },
       [&] { return added_.back().bookmarks == nullptr; }},
      {"UpdateRecords",
       [&] { return update(marks, kKeyStored, nullptr, numbers, nullptr, nullptr, texts).result; },
       [&] { return changed_.back().recordStatus == nullptr; }},
      {"UpdateRecords, no bookmark",
       [&] {
         return update(noBookmark, kKeyStored, nullptr, numbers, nullptr, nullptr, texts).result;
       },
       [&] { return changed_.back().recordStatus == nullptr; }},
      {"DeleteRecords", [&] { return remove(marks).result; },
       [&] { return changed_.back().recordStatus == nullptr; }},
      {"ChangeMode", [&] { return raw(ChangeMode(component(), call(), 1)); }, [] { return true; }},
      {"AlterColumnDef",
       [&] {
         return raw(AlterColumnDef(component(), call(), "ID", "KEY", "", "", 0, 0, "", 0, 0));
       },
       [] { return true; }},
      {"AlterColumnDef, empty column name",
       [&] { return raw(AlterColumnDef(component(), call(), "", "", "", "", 0, 0, "", 0, 0)); },
       [] { return true; }},
      {"AlterColumnDef_2",
       [&] {
         return raw(AlterColumnDef_2(component(), call(), "ID", "", "", "F", 5, 0, "", 0, 0));
       },
       [] { return true; }},
      {"LabelSet", [&] { return raw(LabelSet(component(), call(), "New label")); },
       [] { return true; }},
      {"TypeSet", [&] { return raw(TypeSet(component(), call(), "VIEW")); }, [] { return true; }},
      {"defineVariables", [&] { return defineMade(); }, [] { return true; }},
  };
  DataSetState before;
  // A byte copy of the state. The comparison after each method catches any changed count or
  // pointer, but not a change in memory that a pointer leads to.
  std::memcpy(&before, state(), sizeof before);
  for (const Method& m : methods) {
    call()->status = 77;
    int64_t blocks = host_.liveBlocks();
    host_.calls().clear();
    EXPECT_EQ(m.call(), kResultNotEntered) << m.what;
    EXPECT_TRUE(m.outputsNone()) << m.what;
    EXPECT_EQ(call()->status, 77) << m.what;
    EXPECT_EQ(call()->errorKind, nullptr) << m.what;
    // Covers every vector, not only the engine's.
    EXPECT_TRUE(host_.calls().calls().empty()) << m.what;
    EXPECT_EQ(host_.liveBlocks(), blocks) << m.what;
    EXPECT_EQ(std::memcmp(&before, state(), sizeof before), 0) << m.what;
  }
  releaseArrays();
}

TEST_F(DefineVariablesTest, FormatsLoadedBeforeTheColumnsExistAreLoadedAgainForThem) {
  ASSERT_EQ(openFresh(), 0);
  // A formatted read before the definition loads the formats of no column.
  ASSERT_EQ(read(kReadFromFirst, kKeyFormatted, 1).result, 0);
  ASSERT_EQ(state()->formatsLoaded, 1);
  ASSERT_EQ(define(threeColumns()), 0);
  // Without this reset the next formatted read would take the formats as loaded, although they
  // were loaded while there were no columns.
  EXPECT_EQ(state()->formatsLoaded, 0);
  ASSERT_EQ(add(kKeyStored, doubleMatrix(1, 2, {7, 9.5}), nullptr, textMatrix(1, 1, {"Dune"}))
                .result,
            0);
  ReadOutput& out = read(kReadFromFirst, kKeyFormatted, 1);
  ASSERT_EQ(out.result, 0);
  ASSERT_EQ(out.rows(), 1);
  // ID has width 5 and PRICE width 10. TITLE was given width -1, so its text comes out at the
  // column's length: Dune and sixteen blanks.
  EXPECT_EQ(out.rowTexts(0),
            (std::vector<std::string>{"    7", "Dune                ", " 9.500E+00"}));
}

}  // namespace
}  // namespace qor::test
