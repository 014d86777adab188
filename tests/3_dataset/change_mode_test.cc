// ChangeMode: the open table switches between the engine's read and update
// modes on the record that was current, while the DataSet's own read-only
// flag stays as it was.
#include <map>

#include "2_framework/error_kind_table.h"
#include "tests/support/failure_sweeps.h"
#include "tests/support/request_spy.h"
#include "tests/support/write_fixture.h"

namespace qor::test {
namespace {

using harness::OpenSpec;
// A negative int32_t planted as the engine's answer, which ChangeMode must pass on unchanged where
// it reports a failure.
constexpr int32_t kFailure = static_cast<int32_t>(0x8001F999);

// Each test starts with PEOPLE open and its table in the engine's read mode. The tests look at the
// mode word of the table itself, so they see what the engine holds and not only what the call
// answered.
class ChangeModeTest : public WriteFixture {
 protected:
  void SetUp() override {
    WriteFixture::SetUp();
    ASSERT_EQ(openPeople(), 0);
  }
  int32_t modeWord() { return state()->table->modeWord; }
  int32_t change(int32_t mode) { return raw(ChangeMode(component(), call(), mode)); }
  // Carries the result from the act step of the failure sweep to its check step, which are
  // separate lambdas.
  int32_t lastResult_ = 0;
};

// The steps go to update, back to read and to update again, so both directions are covered. The 77
// put in the status beforehand shows that success really writes 0.
TEST_F(ChangeModeTest, ModesBecomeTheEngineModeWords) {
  struct Step {
    int32_t mode;
    int32_t word;
  };
  for (Step step : {Step{1, kModeUpdate}, Step{0, kModeRead}, Step{1, kModeUpdate}}) {
    call()->status = 77;
    EXPECT_EQ(change(step.mode), 0) << step.mode;
    EXPECT_EQ(call()->status, 0) << step.mode;
    EXPECT_EQ(modeWord(), step.word) << step.mode;
  }
}

// The mode is checked before anything else: the status keeps its 77, no block stays allocated and
// the table sees no call.
TEST_F(ChangeModeTest, OtherModesAnswerFiveWithoutTheEngine) {
  for (int32_t mode : {2, -1, 0x14000008}) {
    call()->status = 77;
    host_.calls().clear();
    int64_t blocks = host_.liveBlocks();
    EXPECT_EQ(change(mode), kResultOutOfRange) << mode;
    EXPECT_EQ(call()->status, 77) << mode;
    EXPECT_EQ(tableCalls(), 0) << mode;
    EXPECT_EQ(host_.liveBlocks(), blocks) << mode;
    EXPECT_EQ(modeWord(), kModeRead) << mode;
  }
}

TEST_F(ChangeModeTest, RecordThatWasCurrentIsCurrentAgain) {
  for (int32_t number : {3, 1, 2}) {
    makeCurrent(number);
    // Records 3 and 1 both ask for update mode and record 2 for read mode, so the second step asks
    // for the mode already set. The position must survive that too.
    ASSERT_EQ(change(number % 2), 0);
    EXPECT_EQ(currentNumber(), number);
  }
}

// Follows the requests of one change: note the position, set the mode, move back. The move must
// name the same buffer that the note filled, so that buffer has to live until the last step.
TEST_F(ChangeModeTest, NotedBookmarkIsWhereTheMoveBackGoes) {
  makeCurrent(2);
  RequestSpy spy(host_);
  ASSERT_EQ(change(1), 0);
  ASSERT_EQ(spy.cursors.size(), 2u);
  const CursorRequest& note = spy.cursors[0].request;
  EXPECT_EQ(spy.cursors[0].slot, kEngineNotePosition);
  EXPECT_EQ(note.table, state()->table);
  EXPECT_NE(note.currentBookmark, nullptr);  // the DataSet's buffer for the engine to fill
  EXPECT_EQ(note.targetBookmark, nullptr);
  EXPECT_EQ(note.intent, kIntentNote);
  EXPECT_EQ(note.positioningMode, kPositionNone);
  EXPECT_EQ(spy.modes, (std::vector<int32_t>{kModeUpdate}));
  const CursorRequest& back = spy.cursors[1].request;
  EXPECT_EQ(spy.cursors[1].slot, kEnginePosition);
  EXPECT_EQ(back.targetBookmark, note.currentBookmark);
  EXPECT_EQ(back.intent, kIntentRead);
  EXPECT_EQ(back.positioningMode, kPositionBookmark);
}

// The engine's mode and the DataSet's read-only flag are independent. The table does go into
// update mode, yet adding a row is refused with the read-only error and the table still has its 3
// records.
TEST_F(ChangeModeTest, DataSetOpenedForReadingStillRefusesWrites) {
  newDataSet();
  ASSERT_EQ(openPeople(OpenSpec{.readOnly = true}), 0);
  ASSERT_EQ(change(1), 0);
  EXPECT_EQ(modeWord(), kModeUpdate);
  StoredArrays in = stored({{"Dave", 52, 1.9, "Lund"}});
  AddOutput& out = add(kKeyStored, in.numeric, nullptr, in.character);
  EXPECT_EQ(out.result, kResultErrorText);
  EXPECT_EQ(call()->errorKind, errorKindRecord(kErrorReadOnly));
  EXPECT_EQ(table().physicalCount(), 3);
}

TEST_F(ChangeModeTest, EveryEngineFailureFollowsTheOrderOfTheSteps) {
  struct Expected {
    int32_t result;  // and status
    int32_t modeAfter;
    int64_t movesBack;  // calls of slot 12
  };
  // A failure in either of the first two steps ends the call with the mode unchanged and no move
  // back. The last entry counts one move because the failing call itself is logged.
  const std::map<uint32_t, Expected> bySlot = {
      {kEngineNotePosition, {kFailure, kModeRead, 0}},
      {kEngineSetAccessMode, {kFailure, kModeRead, 0}},
      // Once the mode has changed, a failed move back is not reported.
      {kEnginePosition, {0, kModeUpdate, 1}},
  };
  // The sweep runs the change again and again, failing a different host call each time, and the
  // check looks up what is expected by the slot that failed.
  int64_t failures = runHostCallSweep(host_, {
      .arrange =
          [&] {
            // An earlier attempt may have left the table in update mode, so each one starts from a
            // new DataSet in read mode on record 2.
            newDataSet();
            ASSERT_EQ(openPeople(), 0);
            makeCurrent(2);
            call()->status = 77;
          },
      .act = [&] { lastResult_ = change(1); },
      .check =
          [&](const HostCallAttempt& attempt) {
            ASSERT_EQ(attempt.call.vector, kEngineVector);
            const Expected& e = bySlot.at(attempt.call.slot);
            EXPECT_EQ(lastResult_, e.result) << attempt.call.slot;
            EXPECT_EQ(call()->status, e.result) << attempt.call.slot;
            EXPECT_EQ(modeWord(), e.modeAfter) << attempt.call.slot;
            EXPECT_EQ(host_.calls().count(kEngineVector, kEnginePosition), e.movesBack)
                << attempt.call.slot;
            // The bookmark buffer is given back on every path.
            EXPECT_EQ(host_.liveBlocks(), attempt.liveBlocksBefore) << attempt.call.slot;
          },
      .code = kFailure,
      .include = outsideKernel,
  });
  // One failure for each of the three steps; an extra engine call in ChangeMode would change this
  // number.
  EXPECT_EQ(failures, 3);
}

}  // namespace
}  // namespace qor::test
