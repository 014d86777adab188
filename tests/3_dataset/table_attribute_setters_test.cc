// LabelSet and TypeSet: the value reaches the table under exclusive access,
// the cache follows, the table ends in member update mode on the record that
// was current, and every failure is reported as the table left it.
#include <cstring>

#include "2_framework/error_kind_table.h"
#include "tests/support/dataset_fixture.h"

namespace qor::test {
namespace {

using harness::OpenSpec;
// Negative as an int32_t, since the top bit is set, and so read as a failure of the engine call it
// is injected into.
constexpr int32_t kFailure = static_cast<int32_t>(0x8001F999);

// A setter must leave three things in agreement, and the helpers look at each: people() shows what
// the engine's table holds, label() and type() what the getters return, and currentNumber()
// whether the cursor came back to its record.
class AttributeSetterTest : public DataSetFixture {
 protected:
  void SetUp() override {
    DataSetFixture::SetUp();
    ASSERT_EQ(openPeople(OpenSpec{.openMode = kModeUpdate}), 0);
  }

  host::Table& people() { return *host_.engine().findTable("WORK", "PEOPLE"); }

  // Makes record `number` current through the engine, as a read would.
  void makeCurrent(int32_t number) {
    CursorRequest cursor{};
    cursor.table = state()->table;
    cursor.intent = kIntentRead | 1;
    cursor.positioningMode = kPositionNumber;
    cursor.count = number;
    // Negative answers are failures; the engine may answer more than zero when it succeeds, so the
    // test is not for equality with 0.
    ASSERT_GE(engine::position(&cursor), 0);
  }

  // The number of the current record, asked of the engine.
  int32_t currentNumber() {
    CursorRequest cursor{};
    cursor.table = state()->table;
    cursor.intent = kIntentRead;
    cursor.positioningMode = kPositionCurrent;
    // No record has the number -1, so a lost position fails the comparison in the test and is not
    // mistaken for a record.
    if (engine::position(&cursor) < 0) return -1;
    return cursor.count;
  }

  std::string label() {
    char* text = nullptr;
    EXPECT_EQ(LabelGet(component(), call(), &text), 0);
    // The getter hands over a text the caller must release, so it is copied first and released
    // before returning.
    std::string copy = text;
    release(text);
    return copy;
  }
  std::string type() {
    char* text = nullptr;
    EXPECT_EQ(TypeGet(component(), call(), &text), 0);
    std::string copy = text;
    release(text);
    return copy;
  }
};

TEST_F(AttributeSetterTest, LabelReachesTableAndCache) {
  makeCurrent(2);
  ASSERT_EQ(LabelSet(component(), call(), "Census 2026"), 0);
  EXPECT_EQ(people().spec().label, "Census 2026");
  EXPECT_EQ(label(), "Census 2026");
  // The setter takes exclusive access to send the value and must give it up again, ending in this
  // mode with record 2 still current.
  EXPECT_EQ(state()->table->modeWord, kModeMemberUpdate);
  EXPECT_EQ(currentNumber(), 2);
  EXPECT_EQ(call()->status, 0);
}

TEST_F(AttributeSetterTest, EmptyLabelIsSentAsCountZero) {
  ASSERT_EQ(LabelSet(component(), call(), ""), 0);
  EXPECT_EQ(people().spec().label, "");
  EXPECT_EQ(label(), "");
}

TEST_F(AttributeSetterTest, LabelOfTwoHundredSixtyIsSentAndLongerIsRefused) {
  // 260 characters is the longest label accepted. One more is refused before any host call, and
  // the label set here stays in place.
  std::string longest(260, 'L');
  ASSERT_EQ(LabelSet(component(), call(), longest.c_str()), 0);
  EXPECT_EQ(label(), longest);
  host_.calls().clear();
  std::string tooLong(261, 'L');
  EXPECT_EQ(LabelSet(component(), call(), tooLong.c_str()), kResultOutOfRange);
  EXPECT_TRUE(host_.calls().calls().empty());
  EXPECT_EQ(label(), longest);
}

TEST_F(AttributeSetterTest, TypeIsPaddedForTheEngineAndCachedWithoutBlanks) {
  makeCurrent(3);
  ASSERT_EQ(TypeSet(component(), call(), "AUDT"), 0);
  EXPECT_EQ(people().spec().type, "AUDT");
  EXPECT_EQ(type(), "AUDT");
  EXPECT_EQ(currentNumber(), 3);
  EXPECT_EQ(state()->table->modeWord, kModeMemberUpdate);
}

TEST_F(AttributeSetterTest, TypeLongerThanEightKeepsWhatTheEngineKeeps) {
  // Twelve characters go in and the engine keeps the first eight, LONGTYPE. The cache must hold
  // that cut value too, or the getter would disagree with the table.
  ASSERT_EQ(TypeSet(component(), call(), "LONGTYPENAME"), 0);
  EXPECT_EQ(people().spec().type, "LONGTYPE");
  EXPECT_EQ(type(), "LONGTYPE");
}

TEST_F(AttributeSetterTest, ReadOnlyDataSetRefusesWithTextAndSendsNothing) {
  newDataSet();
  ASSERT_EQ(openPeople(OpenSpec{.readOnly = true}), 0);
  for (auto setter : {&LabelSet, &TypeSet}) {
    host_.calls().clear();
    // A value the setter would not store itself, so finding it afterwards shows the status was
    // left alone.
    call()->status = 77;
    EXPECT_EQ(setter(component(), call(), "X"), kResultErrorText);
    EXPECT_TRUE(host_.calls().calls().empty());
    EXPECT_EQ(call()->status, 77);
    EXPECT_EQ(call()->errorKind, errorKindRecord(kErrorReadOnly));
    EXPECT_EQ(call()->errorKind->code, static_cast<int32_t>(0x80047004));
    std::string text = ctx_.errorText();
    EXPECT_EQ(text.size(), 106u);
    EXPECT_EQ(text.rfind("ERROR: An attempt was made to add, update or delete records", 0), 0u);
    ctx_.clearError();
  }
  EXPECT_EQ(label(), "People of the town");
  EXPECT_EQ(type(), "DATA");
}

TEST_F(AttributeSetterTest, RefusedExclusiveAccessIsRaisedAndNothingSent) {
  // A second data set holds the same member open, which is what makes the engine refuse exclusive
  // access.
  harness::DataSetHarness other(host_.callOwner());
  ASSERT_EQ(other.open(ctx_, OpenSpec{.member = "PEOPLE"}), 0);
  host_.calls().clear();
  int32_t rc = raw(LabelSet(component(), call(), "Never"));
  EXPECT_EQ(rc, host::kRawTableInUse);
  EXPECT_EQ(call()->status, host::kRawTableInUse);
  EXPECT_EQ(host_.calls().count(kEngineVector, kEngineTableAttribute), 0);
  // Only the refused request is made. The mode did not change, so there is nothing to restore.
  EXPECT_EQ(host_.calls().count(kEngineVector, kEngineSetAccessMode), 1);
  EXPECT_EQ(label(), "People of the town");
  other.close(ctx_);
}

// Which engine call fails, and what the setter then reports and keeps.
struct FailureCase {
  const char* what;
  uint32_t slot;
  int64_t nth;
  // True from the moment the engine has accepted the label: a later failure is still reported, but
  // the cache must match the table.
  bool cacheUpdated;
  int64_t modeChanges;   // calls of slot 45
  int64_t movesBack;     // calls of slot 12
};

TEST_F(AttributeSetterTest, EngineFailuresFollowTheOrderOfTheSteps) {
  // The steps run in the order of the rows. Taking and restoring access use the same slot, so the
  // second call of that slot is the restore. If sending fails, the mode is still restored, giving
  // two mode changes, but the cursor is not moved back; if restoring fails, the move back is still
  // made.
  const FailureCase cases[] = {
      {"note position", kEngineNotePosition, 1, false, 0, 0},
      {"exclusive access", kEngineSetAccessMode, 1, false, 1, 0},
      {"send label", kEngineTableAttribute, 1, false, 2, 0},
      {"restore mode", kEngineSetAccessMode, 2, true, 2, 1},
      {"move back", kEnginePosition, 1, true, 2, 1},
  };
  for (const FailureCase& c : cases) {
    newDataSet();
    ASSERT_EQ(openPeople(OpenSpec{.openMode = kModeUpdate}), 0);
    host_.calls().clear();
    ctx_.clearError();
    host_.slotFailures().failNth(kEngineVector, c.slot, c.nth, kFailure);
    EXPECT_EQ(LabelSet(component(), call(), "Changed"), kFailure) << c.what;
    host_.slotFailures().clear();
    EXPECT_EQ(call()->status, kFailure) << c.what;
    EXPECT_EQ(host_.calls().count(kEngineVector, kEngineSetAccessMode), c.modeChanges) << c.what;
    EXPECT_EQ(host_.calls().count(kEngineVector, kEnginePosition), c.movesBack) << c.what;
    // Reads the cache through the getter after the failure has been withdrawn.
    EXPECT_EQ(label(), c.cacheUpdated ? "Changed" : "People of the town") << c.what;
  }
}

}  // namespace
}  // namespace qor::test
