// GetColumnDefs: twelve arrays over the visible columns, chosen by the mask.
#include "tests/support/dataset_fixture.h"

namespace qor::test {
namespace {

// The thirteen outputs of one call.
struct ColumnDefs {
  // Starts at -1, which is not a possible count, so a test can tell an untouched output from a
  // table with 0 visible columns.
  int32_t numberColumns = -1;
  ContextArray* arrays[12] = {};
};

// The order is that of the output arguments and also of the mask bytes, so one index serves both
// to request an array and to find it.
enum Index { kNames, kTypes, kLengths, kLabels, kFormatNames, kFormatWidths, kFormatDecimals,
             kFormatLengths, kInformatNames, kInformatWidths, kInformatDecimals, kSortedBy };

class ColumnDefsTest : public DataSetFixture {
 protected:
  void SetUp() override {
    DataSetFixture::SetUp();
    ASSERT_EQ(openPeople(), 0);
  }

  // An empty vector makes a mask array with no elements, which asks for everything. The mask
  // belongs to the caller and is released here whatever the call answers.
  int32_t get(const std::vector<uint8_t>& mask, ColumnDefs* out) {
    ContextArray* maskArray = ctx_.bytes(mask);
    ContextArray** a = out->arrays;
    int32_t rc =
        raw(GetColumnDefs(component(), call(), maskArray, &out->numberColumns, &a[0], &a[1], &a[2],
                          &a[3], &a[4], &a[5], &a[6], &a[7], &a[8], &a[9], &a[10], &a[11]));
    ctx_.release(maskArray);
    return rc;
  }

  // Skips outputs that were never filled and resets the others to null, so it can be called after
  // a partial result or twice. The reference to the pointer is what makes the reset reach the
  // struct.
  void releaseAll(ColumnDefs* out) {
    for (ContextArray*& array : out->arrays) {
      if (array != nullptr) release(array);
      array = nullptr;
    }
  }

  static std::string text(ContextArray* array, int i) { return elements<char*>(array)[i]; }
  static int32_t integer(ContextArray* array, int i) { return elements<int32_t>(array)[i]; }
  static int16_t shortAt(ContextArray* array, int i) { return elements<int16_t>(array)[i]; }
  // Counts loads at the format service, which lets a test tell formats loaded again from formats
  // reused.
  int64_t formatLoads() { return host_.calls().count(kFormatServiceVector, kFormatLoad); }
};

TEST_F(ColumnDefsTest, EmptyMaskGivesAllTwelveArraysOfVisibleColumns) {
  ColumnDefs out;
  ASSERT_EQ(get({}, &out), 0);
  EXPECT_EQ(out.numberColumns, 4);
  for (ContextArray* array : out.arrays) EXPECT_EQ(array->firstExtent, 4);
  // NAME, AGE, HEIGHT, CITY: the hidden SECRET never shows.
  EXPECT_EQ(text(out.arrays[kNames], 0), "NAME");
  EXPECT_EQ(text(out.arrays[kNames], 2), "HEIGHT");
  EXPECT_EQ(text(out.arrays[kNames], 3), "CITY");
  // The type is 1 for a character column such as NAME and 0 for a numeric one such as AGE.
  EXPECT_EQ(integer(out.arrays[kTypes], 0), 1);
  EXPECT_EQ(integer(out.arrays[kTypes], 1), 0);
  EXPECT_EQ(integer(out.arrays[kLengths], 3), 10);
  EXPECT_EQ(text(out.arrays[kLabels], 0), "Given name");
  EXPECT_EQ(text(out.arrays[kLabels], 2), "");
  EXPECT_EQ(text(out.arrays[kFormatNames], 1), "F");
  EXPECT_EQ(text(out.arrays[kFormatNames], 0), "");
  EXPECT_EQ(shortAt(out.arrays[kFormatWidths], 2), 6);
  EXPECT_EQ(shortAt(out.arrays[kFormatDecimals], 2), 1);
  EXPECT_EQ(shortAt(out.arrays[kFormatLengths], 1), 3);
  EXPECT_EQ(shortAt(out.arrays[kFormatLengths], 3), 10);
  EXPECT_EQ(text(out.arrays[kInformatNames], 1), "F");
  EXPECT_EQ(shortAt(out.arrays[kInformatWidths], 1), 3);
  // HEIGHT is the third visible column, and its entry here is one byte wide, unlike the other
  // numeric arrays.
  EXPECT_EQ(elements<uint8_t>(out.arrays[kSortedBy])[2], 2);
  // Asking for everything includes the format lengths, which need the formats to be loaded.
  EXPECT_EQ(state()->formatsLoaded, 1);
  releaseAll(&out);
}

// Arrays that were not asked for are still created, with an extent of 0, so the caller never gets
// null on success and has all twelve to release. The column count is given whatever the mask says.
TEST_F(ColumnDefsTest, MaskWithOnlyNamesLoadsNoFormats) {
  ColumnDefs out;
  std::vector<uint8_t> mask(12, 0);
  mask[kNames] = 1;
  ASSERT_EQ(get(mask, &out), 0);
  EXPECT_EQ(out.numberColumns, 4);
  EXPECT_EQ(out.arrays[kNames]->firstExtent, 4);
  for (int i = 1; i < 12; ++i) EXPECT_EQ(out.arrays[i]->firstExtent, 0) << i;
  EXPECT_EQ(formatLoads(), 0);
  EXPECT_EQ(state()->formatsLoaded, 0);
  releaseAll(&out);
}

// The loaded state is kept with the DataSet, so the second call answers from it and the number of
// loads stays at 1.
TEST_F(ColumnDefsTest, FormatLengthsLoadTheFormatsOnce) {
  std::vector<uint8_t> mask(12, 0);
  mask[kFormatLengths] = 1;
  for (int i = 0; i < 2; ++i) {
    ColumnDefs out;
    ASSERT_EQ(get(mask, &out), 0);
    releaseAll(&out);
  }
  EXPECT_EQ(formatLoads(), 1);
}

// Eleven bytes leave the last array undecided, so the call is refused before it stores any output.
// Only an empty mask may be shorter than twelve.
TEST_F(ColumnDefsTest, MaskShorterThanTwelveIsRefused) {
  ColumnDefs out;
  EXPECT_EQ(get(std::vector<uint8_t>(11, 1), &out), kResultOutOfRange);
  for (ContextArray* array : out.arrays) EXPECT_EQ(array, nullptr);
  EXPECT_EQ(out.numberColumns, -1);
}

// A name without a blank comes back whole, and a column without a format gives an empty string
// rather than a null pointer.
TEST_F(ColumnDefsTest, FormatNamesAreCutAtTheirFirstBlank) {
  host::TableSpec spec = peopleSpec();
  spec.member = "FORMATS";
  spec.columns = {host::ColumnSpec{.name = "WIDE", .format = "DATETIME"},
                  host::ColumnSpec{.name = "NONE"}};
  host_.engine().createTable(spec);
  newDataSet();
  ASSERT_EQ(openPeople(harness::OpenSpec{.member = "FORMATS"}), 0);
  ColumnDefs out;
  std::vector<uint8_t> mask(12, 0);
  mask[kFormatNames] = 1;
  ASSERT_EQ(get(mask, &out), 0);
  EXPECT_EQ(text(out.arrays[kFormatNames], 0), "DATETIME");
  EXPECT_EQ(text(out.arrays[kFormatNames], 1), "");
  releaseAll(&out);
}

TEST_F(ColumnDefsTest, NamesAreCutAtTheirFirstBlankAlsoWithBlanksInside) {
  host::TableSpec spec = peopleSpec();
  spec.member = "BLANKS";
  spec.columns = {host::ColumnSpec{.name = "V", .format = "AB CD", .informat = "EF GH I"},
                  host::ColumnSpec{.name = "W", .format = " XY", .informat = "J"}};
  host_.engine().createTable(spec);
  newDataSet();
  ASSERT_EQ(openPeople(harness::OpenSpec{.member = "BLANKS"}), 0);
  ColumnDefs out;
  std::vector<uint8_t> mask(12, 0);
  mask[kFormatNames] = 1;
  mask[kInformatNames] = 1;
  ASSERT_EQ(get(mask, &out), 0);
  EXPECT_EQ(text(out.arrays[kFormatNames], 0), "AB");
  EXPECT_EQ(text(out.arrays[kInformatNames], 0), "EF");
  EXPECT_EQ(text(out.arrays[kFormatNames], 1), "");
  EXPECT_EQ(text(out.arrays[kInformatNames], 1), "J");
  releaseAll(&out);
}

TEST_F(ColumnDefsTest, ADataSetWithoutTableAnswersEightAndStoresNothing) {
  ASSERT_EQ(engine::closeTable(state()->table), 0);
  state()->table = nullptr;
  // Drops the calls made by closing the table, so the empty log below speaks for GetColumnDefs
  // alone.
  host_.calls().clear();
  ColumnDefs out;
  EXPECT_EQ(get({}, &out), kResultNotEntered);
  EXPECT_EQ(out.numberColumns, -1);
  for (ContextArray* array : out.arrays) EXPECT_EQ(array, nullptr);
  EXPECT_TRUE(host_.calls().calls().empty());
  EXPECT_EQ(state()->formatsLoaded, 0);
}

// Having no visible columns is not an error. All twelve arrays exist with an extent of 0, and the
// format service is still called once, so the load must cope with an empty list.
TEST_F(ColumnDefsTest, NoVisibleColumnsStillLoadsWithCountZero) {
  host::TableSpec spec = peopleSpec();
  spec.member = "HIDDEN";
  for (host::ColumnSpec& column : spec.columns) column.hidden = true;
  host_.engine().createTable(spec);
  newDataSet();
  ASSERT_EQ(openPeople(harness::OpenSpec{.member = "HIDDEN"}), 0);
  ColumnDefs out;
  ASSERT_EQ(get({}, &out), 0);
  EXPECT_EQ(out.numberColumns, 0);
  for (ContextArray* array : out.arrays) EXPECT_EQ(array->firstExtent, 0);
  EXPECT_EQ(formatLoads(), 1);
  releaseAll(&out);
}

// The load fails before the outputs are stored, so the caller has nothing to release. The loaded
// flag stays 0, so the DataSet does not claim formats that it lacks.
TEST_F(ColumnDefsTest, FailedFormatLoadIsRaisedAndStoresNothing) {
  constexpr int32_t kFailure = static_cast<int32_t>(0x8001F999);
  host_.slotFailures().failNth(kFormatServiceVector, kFormatLoad, 1, kFailure);
  ColumnDefs out;
  EXPECT_EQ(get({}, &out), kFailure);
  EXPECT_EQ(call()->status, kFailure);
  for (ContextArray* array : out.arrays) EXPECT_EQ(array, nullptr);
  EXPECT_EQ(state()->formatsLoaded, 0);
}

}  // namespace
}  // namespace qor::test
