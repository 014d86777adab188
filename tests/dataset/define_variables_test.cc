// defineVariables: the columns reach the engine as given, the column list
// holds exactly the added columns, and the table ends in update mode, in
// place or reopened.
#include "tests/support/dataset_fixture.h"
#include "tests/support/failure_sweeps.h"

namespace qor::test {
namespace {

using harness::OpenSpec;
using Texts = std::vector<std::optional<std::string>>;

// Drives defineVariables against a table opened for creation. The usual order is openFresh, then
// define, then checks on the engine's table through fresh() and on the component's state. The
// sweeps take define apart into makeArrays, defineMade and releaseArrays, because only the middle
// step is to meet the planned failures.
class DefineVariablesTest : public DataSetFixture {
 protected:
  // Opens WORK.FRESH for creation.
  int32_t openFresh() {
    newDataSet();
    OpenSpec spec;
    spec.member = "FRESH";
    // Creation is asked for on top of update mode; after defineVariables the tests expect the
    // plain kModeUpdate word or a reopen with kModeReopenUpdate.
    spec.openMode = kModeUpdate | kOpenModeCreate;
    return dataset().open(ctx_, spec);
  }

  // The ten arrays; empty ones are "not given".
  struct Columns {
    Texts names;
    Texts labels;
    std::vector<int32_t> types;
    std::vector<int32_t> lengths;
    Texts formatNames;
    std::vector<int16_t> formatWidths;
    std::vector<int16_t> formatDecimals;
    Texts informatNames;
    std::vector<int16_t> informatWidths;
    std::vector<int16_t> informatDecimals;
  };

  static Columns threeColumns() {
    // Columns one and three are numeric (type 0), column two is character (type 1). The zero
    // lengths of the numeric columns come out as 8, and the -1 width of TITLE leaves the engine's
    // default of 0 in place.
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
    // The order here is the positional order in which defineMade fills DefineVariablesBlock, from
    // arrays_[0] for the names to arrays_[9] for the informat decimals. The two lists must change
    // together: all ten are ContextArray pointers, so the compiler does not notice a swap.
    arrays_ = {ctx_.texts(c.names),           ctx_.texts(c.labels),
               ctx_.ints(c.types),            ctx_.ints(c.lengths),
               ctx_.texts(c.formatNames),     ctx_.shorts(c.formatWidths),
               ctx_.shorts(c.formatDecimals), ctx_.texts(c.informatNames),
               ctx_.shorts(c.informatWidths), ctx_.shorts(c.informatDecimals)};
  }
  void releaseArrays() {
    for (ContextArray* array : arrays_) ctx_.release(array);
    arrays_.clear();
  }
  // Needs makeArrays first: it indexes arrays_ from 0 to 9 without looking at the size. The arrays
  // still belong to the test afterwards and are given back by releaseArrays, whatever the result
  // was.
  int32_t defineMade() {
    DefineVariablesBlock block{arrays_[0], arrays_[1], arrays_[2], arrays_[3], arrays_[4],
                               arrays_[5], arrays_[6], arrays_[7], arrays_[8], arrays_[9]};
    return defineVariables(component(), call(), &block);
  }
  int32_t define(const Columns& c) {
    makeArrays(c);
    int32_t rc = defineMade();
    releaseArrays();
    return rc;
  }

  // Looks the table up anew at each use and dereferences the answer unchecked, so call it only
  // once WORK.FRESH exists in the engine.
  standin::Table& fresh() { return *host_.engine().findTable("WORK", "FRESH"); }
  // Carries the result from a sweep's act step to its check step, which run as separate lambdas.
  int32_t lastResult_ = 0;
  std::vector<ContextArray*> arrays_;
};

TEST_F(DefineVariablesTest, ColumnsReachTheTableAsGiven) {
  ASSERT_EQ(openFresh(), 0);
  ASSERT_EQ(define(threeColumns()), 0);
  const standin::TableSpec& spec = fresh().spec();
  ASSERT_EQ(spec.columns.size(), 3u);
  EXPECT_EQ(spec.columns[0].name, "ID");
  EXPECT_EQ(spec.columns[0].type, kNumericColumn);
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
  // Column numbers count from 1 while the list is indexed from 0: entry 0 holds 1 and entry 2
  // holds 3.
  EXPECT_EQ(s->columnNumbers[0], 1);
  EXPECT_EQ(s->columnNumbers[2], 3);
  EXPECT_EQ(s->numericColumnCount, 2);
  EXPECT_EQ(s->characterColumnCount, 1);
  EXPECT_EQ(s->openRequest, nullptr);
  EXPECT_NE(s->defineHandle, nullptr);  // released by the teardown
  EXPECT_EQ(s->table->modeWord, kModeUpdate);
}

TEST_F(DefineVariablesTest, OptionalArraysMayBeLeftOut) {
  ASSERT_EQ(openFresh(), 0);
  Columns c{.names = {"A", "B"}, .types = {0, 1}, .lengths = {8, 3}};
  ASSERT_EQ(define(c), 0);
  EXPECT_EQ(fresh().spec().columns[1].length, 3);
  EXPECT_EQ(fresh().spec().columns[0].label, "");
}

TEST_F(DefineVariablesTest, ColumnsTheEngineDoesNotAddTakeNoPlaceInTheList) {
  ASSERT_EQ(openFresh(), 0);
  // The second A repeats a name, so the engine does not add it, and its character type must not be
  // counted either: the first A gives one numeric column, C gives one character column, and the
  // call as a whole still answers 0.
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
  Columns shortLabels{.names = {"A", "B"}, .labels = {"x"}, .types = {0, 0}, .lengths = {8, 8}};
  Columns shortWidths{.names = {"A", "B"}, .types = {0, 0}, .lengths = {8, 8},
                      .formatWidths = {3}};
  for (const Case& c : {Case{"types", shortTypes}, Case{"lengths", shortLengths},
                        Case{"labels", shortLabels}, Case{"widths", shortWidths}}) {
    ASSERT_EQ(openFresh(), 0);
    // Forgets the calls made by openFresh, so the zero below shows that defineVariables compares
    // the array lengths before it calls the engine at all.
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
  // One open by openFresh and one by the reopen; the single close in between is the handle opened
  // for creation.
  EXPECT_EQ(host_.calls().count(kEngineVector, kEngineOpenTable), 2);
  EXPECT_EQ(host_.engine().lastOpenRequest()->openMode, kModeReopenUpdate);
  EXPECT_EQ(state()->openRequest, nullptr);
  // The definition handle does not outlive the reopen, unlike the change in place, where it stays
  // in the state until the teardown.
  EXPECT_EQ(state()->defineHandle, nullptr);
  EXPECT_EQ(host_.engine().liveDefinitions(), 0);
  ASSERT_NE(state()->table, nullptr);
  EXPECT_EQ(state()->table->columnCount, 3);
  EXPECT_EQ(host_.engine().openHandles(), 1);
}

TEST_F(DefineVariablesTest, EitherFormOfTheInPlaceRefusalReopens) {
  // The first two codes differ only in the bit 0x40000000; the third is a separate value. Each
  // must lead to the reopen rather than to an error.
  for (int32_t code : {static_cast<int32_t>(0x80121013), static_cast<int32_t>(0xC0121013),
                       static_cast<int32_t>(0x8041F820)}) {
    ASSERT_EQ(openFresh(), 0);
    host_.calls().clear();
    host_.slotFailures().failNth(kEngineVector, kEngineSetAccessMode, 1, code);
    EXPECT_EQ(define(threeColumns()), 0) << std::hex << code;
    EXPECT_EQ(host_.calls().count(kEngineVector, kEngineOpenTable), 1) << std::hex << code;
    // Ends the plan before the next round opens its table, so no failure carries over.
    host_.slotFailures().clear();
  }
}

TEST_F(DefineVariablesTest, OtherModeFailuresCloseTheTableAndRaise) {
  constexpr int32_t kRefused = static_cast<int32_t>(0x8001F8A2);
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
  // Planned after openFresh, so the first open it counts is the reopen.
  host_.slotFailures().failNth(kEngineVector, kEngineOpenTable, 1, kGone);
  EXPECT_EQ(define(threeColumns()), kGone);
  EXPECT_EQ(state()->table, nullptr);
  EXPECT_EQ(state()->openRequest, nullptr);
  closeDataSet();
  // The one close belongs to the reopen. With the table pointer null, closeDataSet finds nothing
  // more to close.
  EXPECT_EQ(host_.calls().count(kEngineVector, kEngineCloseTable), 1);
}

TEST_F(DefineVariablesTest, ReplacesTheColumnListOfAnOpenedTable) {
  ASSERT_EQ(openPeople(OpenSpec{.openMode = kModeUpdate}), 0);
  ASSERT_NE(state()->columnNumbers, nullptr);
  lastResult_ = define(Columns{.names = {"EXTRA"}, .types = {0}, .lengths = {8}});
  // Whatever the engine says to more columns, the old list is not left behind
  // (the teardown's leak check would show it).
  if (lastResult_ == 0) {
    EXPECT_EQ(state()->columnCount, 1);
  }
}

TEST_F(DefineVariablesTest, EveryAllocationFailureIsRaisedAndLeavesNothing) {
  int64_t failures = runAllocationSweep(host_, {
      .arrange =
          [&] {
            ASSERT_EQ(openFresh(), 0);
            // The input arrays are made here and not in act, so that the failed allocations fall
            // in defineVariables itself.
            makeArrays(threeColumns());
          },
      .act = [&] { lastResult_ = defineMade(); },
      .check =
          [&](const AllocationAttempt&) {
            EXPECT_EQ(lastResult_, kResultNoStorage);
            EXPECT_EQ(call()->status, kResultNoStorage);
          },
      .dispose =
          [&] {
            releaseArrays();
            closeDataSet();
          },
  });
  // Guards against a sweep that passes because it failed nothing.
  EXPECT_GT(failures, 0);
}

TEST_F(DefineVariablesTest, EveryEngineFailureIsRaisedAndLeavesNothing) {
  constexpr int32_t kFailure = static_cast<int32_t>(0x8001F999);
  // With the change in place refused, the run also goes through close and reopen, which brings
  // more engine calls under the sweep.
  host_.engine().setRefuseInPlaceModeChange(true);
  int64_t failures = runHostCallSweep(host_, {
      .arrange =
          [&] {
            ASSERT_EQ(openFresh(), 0);
            makeArrays(threeColumns());
          },
      .act = [&] { lastResult_ = defineMade(); },
      .check =
          [&](const HostCallAttempt& attempt) {
            EXPECT_EQ(lastResult_, kFailure) << attempt.call.slot << " #" << attempt.nth;
            EXPECT_EQ(call()->status, kFailure);
          },
      .dispose =
          [&] {
            releaseArrays();
            closeDataSet();
          },
      .code = kFailure,
      // A close or release that fails leaves the engine's object behind by
      // the engine's own doing; their results are not examined.
      .include =
          [](const standin::HostCall& c) {
            return c.vector == kEngineVector && c.slot != kEngineCloseTable &&
                   c.slot != kEngineReleaseDefinition;
          },
  });
  EXPECT_GT(failures, 8);
}

}  // namespace
}  // namespace qor::test
