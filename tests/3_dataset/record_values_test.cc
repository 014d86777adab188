// What the write side stores and how its multi-record calls end: texts
// converted through input formats (the length converted and stored), and the
// ending UpdateRecords and DeleteRecords share.
#include <algorithm>

#include "2_framework/error_kind_table.h"
#include "tests/support/request_spy.h"
#include "tests/support/write_fixture.h"

namespace qor::test {
namespace {

using harness::OpenSpec;

class StoreConvertedTest : public WriteFixture {
 protected:
  void SetUp() override {
    WriteFixture::SetUp();
    ASSERT_EQ(openPeople(OpenSpec{.openMode = kModeUpdate}), 0);
  }
};

// The buffer a text is converted into is sized from the columns' attributes;
// an engine whose column description tells another length must not make the
// conversion write more than that, nor store a cut value.
TEST_F(StoreConvertedTest, ConvertsTheAttributesLengthWhateverTheDescriptionSays) {
  for (int32_t described : {64, 3}) {
    newDataSet();
    ASSERT_EQ(openPeople(OpenSpec{.openMode = kModeUpdate}), 0);
    ColumnDescription* name = state()->table->columnDescriptions[0];  // NAME $8
    ASSERT_EQ(state()->table->columnAttributes[0].length, 8);
    name->length = described;
    int32_t first = table().physicalCount() + 1;
    RequestSpy spy(host_);
    AddOutput& out = add(kKeyFormatted, nullptr, nullptr, formatted({{"Dorothea", "7", "1.5", "Lund"}}));
    name->length = 8;
    ASSERT_EQ(out.result, 0) << described;
    EXPECT_EQ(row(first), (Row{"Dorothea", "7", "1.5", "Lund"})) << described;
    ASSERT_EQ(spy.conversions.size(), 4u);
    EXPECT_EQ(spy.conversions[0].request.outputLength, 8) << described;
    EXPECT_EQ(spy.conversions[3].request.outputLength, 10) << described;  // CITY $10
    EXPECT_EQ(spy.stores[0].length, 8) << described;
  }
}


// The ending UpdateRecords and DeleteRecords share: with no record done the
// call fails by its first error, with every record done the status array
// shrinks to none, and a shrink that fails ends the call with the service's
// result. Every case runs through both methods.
using Codes = std::optional<std::vector<int32_t>>;
constexpr int32_t kFailure = static_cast<int32_t>(0x8001F999);
constexpr int32_t kLockedElsewhere = static_cast<int32_t>(0x8041F835);

enum class Method { kUpdate, kDelete };

class RecordStatusEndingTest : public WriteFixture,
                               public ::testing::WithParamInterface<Method> {
 protected:
  void SetUp() override {
    WriteFixture::SetUp();
    ASSERT_EQ(openPeople(OpenSpec{.openMode = kModeUpdate}), 0);
  }

  // A fresh WORK.PEOPLE with its three records, opened for update.
  void reopenFresh() {
    closeDataSet();
    makePeople();
    newDataSet();
    ASSERT_EQ(openPeople(OpenSpec{.openMode = kModeUpdate}), 0);
  }

  // The per-record call that follows a successful positioning: the rewrite
  // or the delete.
  host::HostCall changeCall() const {
    return GetParam() == Method::kUpdate
               ? host::HostCall{kRecordServiceVector, kRecordRewrite}
               : host::HostCall{kRecordServiceVector, kRecordDelete};
  }

  // Runs the method on the records the bookmarks name; an update writes
  // kWritten_ into every cell of up to two records.
  ChangeOutput& change(const ContextArray* marks) {
    if (GetParam() == Method::kDelete) return remove(marks);
    return update(marks, kKeyStored, nullptr, values_.numeric, nullptr, nullptr,
                  values_.character);
  }

  // The rows of WORK.PEOPLE once records `numbers` were changed.
  std::vector<Row> rowsAfter(const std::vector<int32_t>& numbers) {
    std::vector<Row> expected;
    std::vector<Row> before = peopleRows();
    for (int32_t n = 1; n <= 3; ++n) {
      bool changed = std::find(numbers.begin(), numbers.end(), n) != numbers.end();
      if (!changed) expected.push_back(before[static_cast<size_t>(n - 1)]);
      else if (GetParam() == Method::kUpdate) expected.push_back(rowOf(kWritten_));
    }
    return expected;
  }

  // Bookmarks of the first two records, a garbage one naming no record, and
  // the values an update writes into them.
  ContextArray* twoBookmarks(bool firstGarbage, bool secondGarbage) {
    const std::vector<uint8_t> garbage(8, 0xEE);
    std::vector<uint8_t> bytes = firstGarbage ? garbage : bookmarkOf(1);
    std::vector<uint8_t> second = secondGarbage ? garbage : bookmarkOf(2);
    bytes.insert(bytes.end(), second.begin(), second.end());
    values_ = stored({kWritten_, kWritten_});
    return keep(ctx_.bytes(bytes));
  }

  const Person kWritten_{"Zed", 70, 1.6, "Zug"};
  StoredArrays values_{};  // made with the bookmarks, before any failure is planned
};

TEST_P(RecordStatusEndingTest, NothingDoneFailsTheCallByItsFirstError) {
  struct Failure {
    bool onChange;  // the rewrite or delete, else the positioning
    int64_t nth;
    int32_t code;
  };
  struct Case {
    const char* what;
    bool firstGarbage;  // positioning answers "no record"
    bool secondGarbage;
    std::vector<Failure> failures;  // at most one per slot
    int32_t raised;                 // 0: the invalid-bookmark text
  };
  const Case cases[] = {
      {"only invalid bookmarks", true, true, {}, 0},
      {"invalid bookmark first", true, false, {{true, 1, kFailure}}, 0},
      {"change finds no record first", false, false,
       {{true, 1, host::kRawNoRecord}, {false, 2, kFailure}}, 0},
      {"other error first", false, true, {{false, 1, kLockedElsewhere}}, kLockedElsewhere},
      {"other change failure before an invalid bookmark", false, true, {{true, 1, kFailure}},
       kFailure},
  };
  for (const Case& c : cases) {
    reopenFresh();
    ContextArray* marks = twoBookmarks(c.firstGarbage, c.secondGarbage);
    ctx_.clearError();
    call()->status = 77;
    for (const Failure& f : c.failures) {
      host::HostCall slot =
          f.onChange ? changeCall() : host::HostCall{kEngineVector, kEnginePosition};
      host_.slotFailures().failNth(slot.vector, slot.slot, f.nth, f.code);
    }
    ChangeOutput& out = change(marks);
    EXPECT_EQ(host_.slotFailures().injected(), static_cast<int64_t>(c.failures.size())) << c.what;
    host_.slotFailures().clear();
    EXPECT_EQ(out.status, 1) << c.what;
    EXPECT_EQ(codesOf(out.recordStatus), Codes(std::vector<int32_t>{})) << c.what;
    EXPECT_EQ(rows(), peopleRows()) << c.what;
    if (c.raised == 0) {
      EXPECT_EQ(out.result, kResultErrorText) << c.what;
      EXPECT_EQ(ctx_.errorText(), "ERROR: Invalid bookmark specified.") << c.what;
      ASSERT_EQ(call()->errorKind, errorKindRecord(kErrorInvalidBookmark)) << c.what;
      EXPECT_EQ(call()->errorKind->code, static_cast<int32_t>(0x80047005)) << c.what;
      EXPECT_EQ(call()->status, 77) << c.what;
    } else {
      EXPECT_EQ(out.result, c.raised) << c.what;
      EXPECT_EQ(call()->status, c.raised) << c.what;
      EXPECT_EQ(call()->errorKind, nullptr) << c.what;
    }
  }
}

TEST_P(RecordStatusEndingTest, ShrinkThatFailsEndsTheCallWithTheServicesResult) {
  struct Case {
    const char* what;
    bool garbage;                // both bookmarks name no record
    int32_t positioningCode;     // answered by every positioning; 0: none
    std::vector<int32_t> codes;  // delivered as they were before the shrink
    std::vector<int32_t> changed;
  };
  const Case cases[] = {
      {"only invalid bookmarks", true, 0, {5, 5}, {}},
      {"every record failed otherwise", false, kLockedElsewhere, {6, 6}, {}},
      {"every record done", false, 0, {0, 0}, {1, 2}},
  };
  for (const Case& c : cases) {
    reopenFresh();
    ContextArray* marks = twoBookmarks(c.garbage, c.garbage);
    ctx_.clearError();
    call()->status = 77;
    if (c.positioningCode != 0)
      host_.slotFailures().failFrom(kEngineVector, kEnginePosition, 1, c.positioningCode);
    int64_t blocks = host_.liveBlocks();
    // The status array is the call's first allocation, its shrink the second.
    host_.allocationPlan().failNth(2);
    ChangeOutput& out = change(marks);
    EXPECT_EQ(host_.allocationPlan().injected(), 1) << c.what;
    host_.allocationPlan().clear();
    host_.slotFailures().clear();
    EXPECT_EQ(out.result, kResultNoStorage) << c.what;
    EXPECT_EQ(out.status, c.changed.size() == 2 ? 0 : 1) << c.what;
    EXPECT_EQ(codesOf(out.recordStatus), Codes(c.codes)) << c.what;
    EXPECT_EQ(call()->status, 77) << c.what;
    EXPECT_EQ(call()->errorKind, nullptr) << c.what;
    EXPECT_EQ(call()->errorText, nullptr) << c.what;
    EXPECT_EQ(host_.liveBlocks(), blocks + 1) << c.what;  // the status array
    EXPECT_EQ(rows(), rowsAfter(c.changed)) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(UpdateAndDelete, RecordStatusEndingTest,
                         ::testing::Values(Method::kUpdate, Method::kDelete),
                         [](const ::testing::TestParamInfo<Method>& param) {
                           return param.param == Method::kUpdate ? "UpdateRecords"
                                                                 : "DeleteRecords";
                         });

}  // namespace
}  // namespace qor::test
