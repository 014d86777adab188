// The property getters, ContainerGet and the record counts.
#include <cstring>
#include <utility>

#include "tests/support/dataset_fixture.h"

namespace qor::test {
namespace {

// Opens WORK.PEOPLE before each test and calls the getters directly on the component, comparing
// what they deliver with the attributes of the table. Tests that need other attributes create a
// table under another member name, replace the DataSet and open that table in it. Besides the
// result, the tests look at the call status, the codes raised in the context and the recorded host
// calls, which together tell a cached answer, a refusal and a raised failure apart.
class TablePropertiesTest : public DataSetFixture {
 protected:
  void SetUp() override {
    DataSetFixture::SetUp();
    ASSERT_EQ(openPeople(), 0);
  }
};

using TextGetter = MethodResult (*)(Component*, CallContext*, char**);

TEST_F(TablePropertiesTest, TextGettersDeliverTerminatedCopies) {
  struct Case {
    const char* name;
    TextGetter getter;
    const char* expected;
  };
  for (const Case& c : {Case{"NameGet", &NameGet, "PEOPLE"},
                        Case{"LabelGet", &LabelGet, "People of the town"},
                        Case{"TypeGet", &TypeGet, "DATA"},
                        Case{"CompressionRoutineGet", &CompressionRoutineGet, "CHAR"}}) {
    // Starting from null lets the check below show that the getter stored a text. The text then
    // belongs to the caller, so each pass releases it.
    char* text = nullptr;
    ASSERT_EQ(c.getter(component(), call(), &text), 0) << c.name;
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, c.expected) << c.name;
    release(text);
  }
}

// A blank inside the attribute ends the delivered text: type "AB CD" comes back as "AB" and
// compression "X YZ" as "X".
TEST_F(TablePropertiesTest, TypeAndCompressionAreCutAtTheirFirstBlank) {
  host::TableSpec spec = peopleSpec();
  spec.member = "BLANKS";
  spec.type = "AB CD";
  spec.compression = "X YZ";
  host_.engine().createTable(spec);
  // The DataSet from SetUp already has PEOPLE open, so the new table is opened in a DataSet of its
  // own.
  newDataSet();
  ASSERT_EQ(openPeople(harness::OpenSpec{.member = "BLANKS"}), 0);
  for (auto [getter, expected] : {std::pair{&TypeGet, "AB"}, std::pair{&CompressionRoutineGet, "X"}}) {
    char* text = nullptr;
    ASSERT_EQ(getter(component(), call(), &text), 0) << expected;
    EXPECT_STREQ(text, expected);
    release(text);
  }
}

TEST_F(TablePropertiesTest, NumberGettersCopyTheCachedValues) {
  double created = 0, modified = 0;
  int32_t recordLength = 0, bookmarkLength = 0;
  // 9 is neither flag value, so a getter that returned 0 without storing its flag would be
  // noticed.
  uint8_t indexed = 9, addressable = 9;
  // Clearing the log after the open makes the empty log at the end speak for these six calls: they
  // are answered without a recorded host call.
  host_.calls().clear();
  EXPECT_EQ(DateCreatedGet(component(), call(), &created), 0);
  EXPECT_EQ(DateModifiedGet(component(), call(), &modified), 0);
  EXPECT_EQ(RecordLengthGet(component(), call(), &recordLength), 0);
  EXPECT_EQ(BookmarkLengthGet(component(), call(), &bookmarkLength), 0);
  EXPECT_EQ(IsIndexedGet(component(), call(), &indexed), 0);
  EXPECT_EQ(IsOffsetAddressableGet(component(), call(), &addressable), 0);
  EXPECT_EQ(created, 1.5e9);
  EXPECT_EQ(modified, 1.6e9);
  EXPECT_EQ(recordLength, 38);
  EXPECT_EQ(bookmarkLength, 8);
  EXPECT_EQ(indexed, 1);
  EXPECT_EQ(addressable, 1);
  EXPECT_TRUE(host_.calls().calls().empty());
}

TEST_F(TablePropertiesTest, FlagGettersDeliverZeroForClearedAttributes) {
  host::TableSpec spec = peopleSpec();
  spec.member = "PLAIN";
  spec.indexed = false;
  spec.offsetAddressable = false;
  host_.engine().createTable(spec);
  newDataSet();
  ASSERT_EQ(openPeople(harness::OpenSpec{.member = "PLAIN"}), 0);
  // A start of 0 would hide a getter that stores nothing for a cleared attribute.
  uint8_t indexed = 9, addressable = 9;
  IsIndexedGet(component(), call(), &indexed);
  IsOffsetAddressableGet(component(), call(), &addressable);
  EXPECT_EQ(indexed, 0);
  EXPECT_EQ(addressable, 0);
}

TEST_F(TablePropertiesTest, ContainerGetAsksForTheContainersInterface) {
  void* value = nullptr;
  ASSERT_EQ(ContainerGet(component(), call(), &value), 0);
  ASSERT_EQ(ctx_.interfaceRequests().size(), 1u);
  const auto& request = ctx_.interfaceRequests()[0];
  // The request must go to the container's own reference, and the value delivered must be the
  // interface of that same object.
  EXPECT_EQ(request.object, dataset().container().reference());
  const Guid expected = {0xCBFB3DBE, 0x4BAA, 0x11D1, {0x9A, 0xC7, 0x00, 0xC0, 0x4F, 0xB9, 0x46, 0x56}};
  EXPECT_TRUE(sameGuid(request.iid, expected));
  EXPECT_EQ(value, host::HostContext::interfaceOf(dataset().container().reference()));
  EXPECT_EQ(call()->status, 0);
}

// The container's refusal travels back in the result and the call status but is not raised in the
// context, unlike the failure in RecordCountFailureIsRaised.
TEST_F(TablePropertiesTest, ContainerGetReturnsARefusalUnchanged) {
  constexpr int32_t kRefused = static_cast<int32_t>(0x80004002);
  ctx_.setObjectInterfaceResult(kRefused);
  void* value = nullptr;
  EXPECT_EQ(ContainerGet(component(), call(), &value), kRefused);
  EXPECT_EQ(value, nullptr);
  EXPECT_EQ(call()->status, kRefused);
  EXPECT_TRUE(ctx_.raisedCodes().empty());
}

TEST_F(TablePropertiesTest, RecordCountsDifferOnceRecordsAreDeleted) {
  host::Table& table = *host_.engine().findTable("WORK", "PEOPLE");
  // PEOPLE holds three records. Deleting one lowers the logical count to 2, while the physical
  // count of 3 still includes the deleted record.
  host_.engine().deleteRecord(table, 2);
  for (auto method : {&GetRecordCounts, &GetRecordCounts_2}) {
    int32_t logical = 0, physical = 0;
    ASSERT_EQ(method(component(), call(), &logical, &physical), 0);
    EXPECT_EQ(logical, 2);
    EXPECT_EQ(physical, 3);
    EXPECT_EQ(call()->status, 0);
  }
}

TEST_F(TablePropertiesTest, UnknownLogicalCountIsMinusOneAndNoFailure) {
  host::TableSpec spec = peopleSpec();
  spec.member = "STREAM";
  // An unknown logical count is an ordinary answer: the result is 0 and the physical count is
  // still delivered, so a caller has to test for -1 before using the logical one.
  spec.logicalCountKnown = false;
  host::Table& table = host_.engine().createTable(spec);
  addPeople(host_.engine(), table);
  newDataSet();
  ASSERT_EQ(openPeople(harness::OpenSpec{.member = "STREAM"}), 0);
  for (auto method : {&GetRecordCounts, &GetRecordCounts_2}) {
    int32_t logical = 0, physical = 0;
    EXPECT_EQ(method(component(), call(), &logical, &physical), 0);
    EXPECT_EQ(logical, -1);
    EXPECT_EQ(physical, 3);
    EXPECT_TRUE(ctx_.raisedCodes().empty());
  }
}

TEST_F(TablePropertiesTest, RecordCountsWithoutTableAnswerEightAndStoreNothing) {
  // The table is closed before the pointer is cleared, since afterwards the state no longer leads
  // to the open handle.
  ASSERT_EQ(engine::closeTable(state()->table), 0);
  state()->table = nullptr;
  host_.calls().clear();
  for (auto method : {&GetRecordCounts, &GetRecordCounts_2}) {
    // -7 is neither a real count nor the -1 of an unknown one, so it shows that the outputs were
    // not written.
    int32_t logical = -7, physical = -7;
    EXPECT_EQ(method(component(), call(), &logical, &physical), kResultNotEntered);
    EXPECT_EQ(logical, -7);
    EXPECT_EQ(physical, -7);
  }
  EXPECT_TRUE(host_.calls().calls().empty());
  EXPECT_TRUE(ctx_.raisedCodes().empty());
}

TEST_F(TablePropertiesTest, TextsOfATableNeverDescribedAnswerEight) {
  newDataSet();
  ASSERT_NE(openPeople(harness::OpenSpec{.member = "ABSENT"}), 0);
  ASSERT_EQ(state()->table, nullptr);
  for (TextGetter getter : {&NameGet, &LabelGet}) {
    char* text = nullptr;
    EXPECT_EQ(getter(component(), call(), &text), kResultNotEntered);
    EXPECT_EQ(text, nullptr);
  }
  int32_t logical = -7, physical = -7;
  EXPECT_EQ(GetRecordCounts(component(), call(), &logical, &physical), kResultNotEntered);
}

TEST_F(TablePropertiesTest, RecordCountFailureIsRaised) {
  constexpr int32_t kFailure = static_cast<int32_t>(0x8001F999);
  // The plan fails the first table attribute call made from here on. Its code must come back as
  // the result, in the call status and as the last raised code.
  host_.slotFailures().failNth(kEngineVector, kEngineTableAttribute, 1, kFailure);
  int32_t logical = 0, physical = 0;
  EXPECT_EQ(GetRecordCounts(component(), call(), &logical, &physical), kFailure);
  EXPECT_EQ(call()->status, kFailure);
  EXPECT_EQ(ctx_.raisedCodes().back(), kFailure);
}

}  // namespace
}  // namespace qor::test
