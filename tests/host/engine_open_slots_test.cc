// Opening, describing, mode changes and closing, through the module's typed calls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "host/storage/memory/memory_table.h"
#include "tests/support/engine_fixture.h"

namespace qor::test {
namespace {

using host::kRawBadArgument;
using host::kRawBadOption;
using host::kRawNotFound;
using host::kRawNotOpenForUpdate;
using host::kRawTableInUse;

class EngineOpenTest : public EngineFixture {};

TEST_F(EngineOpenTest, UnknownTableIsNotFoundAndOpensNothing) {
  makeTown();
  EngineTableHandle* handle = nullptr;
  EXPECT_EQ(open("WORK", "NOWHERE", kModeRead, &handle), kRawNotFound);
  EXPECT_EQ(open("OTHER", "TOWN", kModeRead, &handle), kRawNotFound);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(engine().openHandles(), 0);
}

TEST_F(EngineOpenTest, NamesCompareWithoutCaseAndABlankLibraryIsWork) {
  host::Table& town = makeTown();
  EngineTableHandle* handle = nullptr;
  ASSERT_EQ(open("work", "town", kModeRead, &handle), 0);
  EXPECT_EQ(engine().tableOf(handle), &town);
  EngineTableHandle* second = nullptr;
  ASSERT_EQ(open("", "Town", kModeRead, &second), 0);
  EXPECT_EQ(engine().tableOf(second), &town);
  EXPECT_EQ(town.openHandles(), 2);
}

TEST_F(EngineOpenTest, HandleFieldsDescribeTheTableAndColumnTablesComeWithSlot59) {
  host::Table& town = makeTown(4);
  EngineOpenRequest request{};
  // The library name is a blank-padded field of eight characters, whereas the member name carries
  // its own length and needs no padding.
  std::memcpy(request.libraryName, "WORK    ", 8);
  request.memberNameLength = 4;
  std::memcpy(request.memberName, "TOWN", 4);
  request.openMode = kModeUpdate;
  EngineTableHandle* handle = nullptr;
  ASSERT_EQ(engine::openTable(&handle, &request), 0);

  EXPECT_EQ(handle->modeWord, kModeUpdate);
  EXPECT_EQ(handle->columnCount, 5);
  EXPECT_GE(handle->columnNumberCapacity, handle->columnCount);
  ASSERT_NE(handle->physicalRecordCount, nullptr);
  EXPECT_EQ(*handle->physicalRecordCount, 4);
  // Opening a table that has columns leaves both column tables null; prepareColumns below fills
  // them, so code that reads them has to call it first.
  EXPECT_EQ(handle->columnAttributes, nullptr);
  EXPECT_EQ(handle->columnDescriptions, nullptr);

  ASSERT_EQ(engine::prepareColumns(handle), 0);
  const ColumnAttributes& name = handle->columnAttributes[0];
  EXPECT_EQ(name.type, kCharacterColumn);
  EXPECT_EQ(name.length, 8);
  EXPECT_EQ(name.flags, 0);
  EXPECT_EQ(handle->columnAttributes[1].type, kNumericColumn);
  EXPECT_EQ(handle->columnAttributes[1].length, 8);
  EXPECT_EQ(handle->columnAttributes[3].flags & kColumnHidden, kColumnHidden);

  const ColumnDescription& described = *handle->columnDescriptions[0];
  EXPECT_EQ(std::string(described.name, described.nameLength), "NAME");
  EXPECT_EQ(std::string(described.label, described.labelLength), "Given name");
  EXPECT_EQ(std::string(described.formatName, 8), "        ");
  EXPECT_EQ(described.formattedLength, 8);  // $ default: the column length
  EXPECT_EQ(described.displayFormat, nullptr);
  EXPECT_EQ(described.inputFormat, nullptr);
  const ColumnDescription& height = *handle->columnDescriptions[2];
  EXPECT_EQ(std::string(height.formatName, 8), "F       ");
  EXPECT_EQ(height.formatWidth, 5);
  EXPECT_EQ(height.formatDecimals, 1);
  // An explicit width wins: F with width 5 gives 5, while DATE below falls back to its default of
  // 9.
  EXPECT_EQ(height.formattedLength, 5);
  const ColumnDescription& born = *handle->columnDescriptions[4];
  EXPECT_EQ(std::string(born.informatName, 8), "DATE    ");
  EXPECT_EQ(born.formattedLength, 9);  // DATE default width

  // physicalRecordCount points to a live count: the record is appended through the engine, not the
  // handle, and the value still goes from 4 to 5.
  engine().appendRecord(town, {std::string("X"), 1.0, 2.0, std::string("Y"), 3.0});
  EXPECT_EQ(*handle->physicalRecordCount, 5);
  EXPECT_EQ(engine::closeTable(handle), 0);
}

TEST_F(EngineOpenTest, LastOpenRequestKeepsWhatTheOpenWasGiven) {
  makeTown();
  EngineOpenRequest request{};
  std::memcpy(request.libraryName, "WORK    ", 8);
  request.memberNameLength = 4;
  std::memcpy(request.memberName, "TOWN", 4);
  request.openMode = kModeRead;
  request.controlValue = 8;
  request.secondaryNameLength = 3;
  std::memcpy(request.secondaryName, "KEY", 3);
  EngineTableHandle* handle = nullptr;
  ASSERT_EQ(engine::openTable(&handle, &request), 0);
  std::optional<EngineOpenRequest> kept = engine().lastOpenRequest();
  ASSERT_TRUE(kept.has_value());
  // The whole request is compared byte for byte, so the control value and the secondary name must
  // be kept as given.
  EXPECT_EQ(std::memcmp(&*kept, &request, sizeof request), 0);
  EXPECT_EQ(engine::closeTable(handle), 0);
}

TEST_F(EngineOpenTest, DescribeFillsTheTableDescription) {
  // The callback changes the spec that makeTown uses; the type, the index flag and the bookmark
  // length checked below come from here.
  makeTown(3, [](host::TableSpec& spec) {
    spec.type = "VIEW";
    spec.indexed = true;
    spec.bookmarkLength = 12;
  });
  EngineTableHandle* handle = openTown();
  TableDescription description;
  std::memset(&description, 0x5A, sizeof description);
  ASSERT_EQ(engine::tableAttribute(handle, kAttributeDescribe, &description), 0);
  EXPECT_EQ(description.dateCreated, 1.25e9);
  EXPECT_EQ(description.dateModified, 1.5e9);
  EXPECT_EQ(description.bookmarkLength, 12);
  EXPECT_EQ(std::string(description.type, 8), "VIEW    ");
  EXPECT_EQ(std::string(description.label, description.labelLength), "Town register");
  // Record length is the plain sum of the five column lengths, 42, with no alignment padding.
  EXPECT_EQ(description.recordLength, 8 + 8 + 8 + 10 + 8);
  // Compared for equality rather than masked, so a stray extra flag fails the test as well.
  EXPECT_EQ(description.attributes, kTableIndexed | kTableOffsetAddressable);
  EXPECT_EQ(std::string(description.compressionRoutine, 8), "CHAR    ");
}

TEST_F(EngineOpenTest, LogicalCountCountsLiveRecordsOrIsUnknown) {
  host::Table& town = makeTown(5);
  engine().deleteRecord(town, 2);
  EngineTableHandle* handle = openTown();
  int32_t count = -1;
  ASSERT_EQ(engine::tableAttribute(handle, kAttributeLogicalCount, &count), 0);
  EXPECT_EQ(count, 4);
  // Deleting record 2 takes one from the live count, 5 to 4, but its place stays in the physical
  // count.
  EXPECT_EQ(*handle->physicalRecordCount, 5);
  close(handle);

  engine().createTable([] {
    host::TableSpec spec;
    spec.member = "STREAM";
    spec.logicalCountKnown = false;
    return spec;
  }());
  EngineTableHandle* stream = nullptr;
  ASSERT_EQ(open("WORK", "STREAM", kModeRead, &stream), 0);
  count = -1;
  int32_t code = raw(engine::tableAttribute(stream, kAttributeLogicalCount, &count));
  EXPECT_EQ(maskedCode(EngineCode{code}), kLogicalCountUnknown);
  // An unknown count is reported by the code alone; the caller's variable keeps its -1.
  EXPECT_EQ(count, -1);
}

TEST_F(EngineOpenTest, LabelAndTypeChangesNeedExclusiveAccess) {
  host::Table& town = makeTown();
  EngineTableHandle* handle = openTown(kModeUpdate);
  // The attribute expects a 16-bit character count followed by the characters, here 2 + 9 bytes
  // with no terminator. memcpy writes the count because a char array need not be aligned for an
  // int16_t.
  char label[2 + 9];
  int16_t length = 9;
  std::memcpy(label, &length, 2);
  std::memcpy(label + 2, "New label", 9);
  char type[] = "AUD IT  ";
  EXPECT_EQ(engine::tableAttribute(handle, kAttributeLabel, label), kRawNotOpenForUpdate);
  EXPECT_EQ(engine::tableAttribute(handle, kAttributeType, type), kRawNotOpenForUpdate);
  // The refused change left the old label in place even though the handle was open for update.
  EXPECT_EQ(town.spec().label, "Town register");

  ASSERT_EQ(engine::setAccessMode(handle, kModeExclusive), 0);
  EXPECT_EQ(engine::tableAttribute(handle, kAttributeLabel, label), 0);
  EXPECT_EQ(engine::tableAttribute(handle, kAttributeType, type), 0);
  EXPECT_EQ(town.spec().label, "New label");
  EXPECT_EQ(town.spec().type, "AUD");  // cut at the first blank
  // TOWN is made with 1.5e9 as its modification date, so a greater value shows that the changes
  // stamped it.
  EXPECT_GT(town.spec().dateModified, 1.5e9);
}

TEST_F(EngineOpenTest, LabelsUpTo260AreKeptAndDescribedAsFarAsTheFieldHolds) {
  host::Table& town = makeTown();
  EngineTableHandle* handle = openTown(kModeExclusive);
  // Same layout as the label buffer in the test above: count at offset 0, characters from offset
  // 2. With room for 262, the length of 261 tried below still lies inside the array.
  struct {
    int16_t count;
    char characters[262];
  } label{};
  label.count = 260;
  std::memset(label.characters, 'L', 260);
  ASSERT_EQ(engine::tableAttribute(handle, kAttributeLabel, &label), 0);
  EXPECT_EQ(town.spec().label, std::string(260, 'L'));
  TableDescription description{};
  ASSERT_EQ(engine::tableAttribute(handle, kAttributeDescribe, &description), 0);
  // The table keeps all 260 characters, but the description reports only 258. A copy running past
  // its field could overwrite neighbouring members, which the check of recordLength is there to
  // notice.
  EXPECT_EQ(description.labelLength, 258);
  EXPECT_EQ(description.recordLength, 42) << "the label stays within its field";
  label.count = 261;
  EXPECT_EQ(engine::tableAttribute(handle, kAttributeLabel, &label), kRawBadArgument);
  // One character over the limit is refused outright, not cut, so the label set before remains.
  EXPECT_EQ(town.spec().label.size(), 260u);
}

TEST_F(EngineOpenTest, UnknownAttributeKindAndForeignHandleAreBadArguments) {
  makeTown();
  EngineTableHandle* handle = openTown();
  int32_t data = 0;
  EXPECT_EQ(engine::tableAttribute(handle, 99, &data), kRawBadArgument);
  // The engine has to recognise its own handles, as this one never came from an open.
  EngineTableHandle stranger{};
  EXPECT_EQ(engine::tableAttribute(&stranger, kAttributeLogicalCount, &data), kRawBadArgument);
  EXPECT_EQ(engine::setAccessMode(&stranger, kModeRead), kRawBadArgument);
  EXPECT_EQ(engine::closeTable(&stranger), kRawBadArgument);
}

TEST_F(EngineOpenTest, ExclusiveModeIsRefusedWhileAnotherHandleIsOpenAndTheModeStays) {
  makeTown();
  EngineTableHandle* first = openTown(kModeUpdate);
  EngineTableHandle* second = openTown(kModeRead);
  EXPECT_EQ(engine::setAccessMode(first, kModeExclusive), kRawTableInUse);
  EXPECT_EQ(first->modeWord, kModeUpdate);
  // Still open and usable in its previous mode.
  EXPECT_EQ(move(first, kPositionFirst), 0);

  close(second);
  EXPECT_EQ(engine::setAccessMode(first, kModeExclusive), 0);
  EXPECT_EQ(first->modeWord, kModeExclusive);
  EngineTableHandle* third = nullptr;
  EXPECT_EQ(open("WORK", "TOWN", kModeRead, &third), kRawTableInUse);
  EXPECT_EQ(engine().openHandles(), 1);

  // Dropping to read mode ends the exclusivity, which lets third in; with two handles open, fourth
  // is then refused exclusive access.
  EXPECT_EQ(engine::setAccessMode(first, kModeRead), 0);
  EXPECT_EQ(open("WORK", "TOWN", kModeRead, &third), 0);
  // An exclusive open mode is refused while the table is open elsewhere.
  EngineTableHandle* fourth = nullptr;
  EXPECT_EQ(open("WORK", "TOWN", kModeExclusive, &fourth), kRawTableInUse);
}

TEST_F(EngineOpenTest, CreatingGivesAnEmptyTableWithTheParsedOptions) {
  EngineTableHandle* handle = nullptr;
  // Keys are accepted in mixed case, and the doubled quote inside the label stands for a single
  // one.
  ASSERT_EQ(open("WORK", "NEW", kOpenModeCreate, &handle,
                 "label='It''s new' TYPE=AUDIT compress=RLE Bookmark=16 SEQUENTIAL"),
            0);
  host::Table* table = engine().findTable("WORK", "NEW");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->columnCount(), 0);
  EXPECT_EQ(table->physicalCount(), 0);
  EXPECT_EQ(handle->columnCount, 0);
  EXPECT_EQ(handle->modeWord, kOpenModeCreate);

  TableDescription description{};
  ASSERT_EQ(engine::tableAttribute(handle, kAttributeDescribe, &description), 0);
  EXPECT_EQ(std::string(description.label, description.labelLength), "It's new");
  EXPECT_EQ(std::string(description.type, 8), "AUDIT   ");
  EXPECT_EQ(std::string(description.compressionRoutine, 8), "RLE     ");
  EXPECT_EQ(description.bookmarkLength, 16);
  // SEQUENTIAL takes away offset addressing, which a table created without options has.
  EXPECT_EQ(description.attributes & kTableOffsetAddressable, 0);
  EXPECT_GT(description.dateCreated, 0);
}

TEST_F(EngineOpenTest, CreatingWithoutOptionsGivesTheDefaults) {
  EngineTableHandle* handle = nullptr;
  ASSERT_EQ(open("WORK", "PLAIN", kOpenModeCreate, &handle), 0);
  const host::TableSpec& spec = engine().findTable("WORK", "PLAIN")->spec();
  EXPECT_EQ(spec.type, "DATA");
  EXPECT_EQ(spec.label, "");
  EXPECT_EQ(spec.bookmarkLength, 8);
  EXPECT_TRUE(spec.offsetAddressable);
}

TEST_F(EngineOpenTest, BadOptionsAreRefusedAndLeaveTheRequestAlone) {
  EngineOpenRequest request{};
  // The label item is valid and comes first, so a parser that stored items as it read them would
  // leave a half-filled request behind.
  EXPECT_EQ(engine::parseOptions("LABEL='x' FROBNICATE", &request), kRawBadOption);
  EngineOpenRequest zero{};
  EXPECT_EQ(std::memcmp(&request, &zero, sizeof request), 0);
}

TEST_F(EngineOpenTest, CreatingOverAnOpenTableIsRefused) {
  makeTown();
  EngineTableHandle* reader = openTown();
  EngineTableHandle* handle = nullptr;
  EXPECT_EQ(open("WORK", "TOWN", kOpenModeCreate, &handle), kRawTableInUse);
  // All six records are still there: the refused create has not begun to replace the table.
  EXPECT_EQ(engine().findTable("WORK", "TOWN")->physicalCount(), 6);
  close(reader);
  ASSERT_EQ(open("WORK", "TOWN", kOpenModeCreate, &handle), 0);
  EXPECT_EQ(engine().findTable("WORK", "TOWN")->physicalCount(), 0);
}

TEST_F(EngineOpenTest, MemberNameLengthOutOfBoundsIsABadArgument) {
  makeTown();
  EngineOpenRequest request{};
  std::memcpy(request.libraryName, "WORK    ", 8);
  std::memcpy(request.memberName, "TOWN", 4);
  EngineTableHandle* handle = nullptr;
  // Zero, negative and too long; the name bytes stay the same throughout, so only the length can
  // cause the refusal.
  for (int16_t length : {int16_t{0}, int16_t{-1}, int16_t{33}}) {
    request.memberNameLength = length;
    EXPECT_EQ(engine::openTable(&handle, &request), kRawBadArgument) << length;
  }
  EXPECT_EQ(engine().openHandles(), 0);
}

TEST_F(EngineOpenTest, RefusedInPlaceModeChangeKeepsACreatedHandleInItsMode) {
  makeTown();
  EngineTableHandle* created = nullptr;
  ASSERT_EQ(open("WORK", "FRESH", kOpenModeCreate, &created), 0);
  EngineTableHandle* existing = openTown(kModeRead);
  // While this switch is on, the engine turns down a mode change for the handle that created its
  // table, but not for one opened on an existing table.
  engine().setRefuseInPlaceModeChange(true);

  int32_t code = raw(engine::setAccessMode(created, kModeUpdate));
  EXPECT_LT(code, 0);
  // The failure code is taken apart in fields of 11 bits (mask 0x7FF): 19 in the lowest and 578 in
  // the next, so the lower 22 bits are 578 * 2048 + 19 = 1183763. The cast to unsigned keeps sign
  // bits out of the shift.
  EXPECT_EQ((static_cast<uint32_t>(code) >> 11) & 0x7FF, 578u);
  EXPECT_EQ(static_cast<uint32_t>(code) & 0x7FF, 19u);
  EXPECT_EQ(created->modeWord, kOpenModeCreate);
  EXPECT_EQ(engine::setAccessMode(existing, kModeUpdate), 0);
  EXPECT_EQ(existing->modeWord, kModeUpdate);

  engine().setRefuseInPlaceModeChange(false);
  // The same call now succeeds, so the refusal left the handle usable.
  EXPECT_EQ(engine::setAccessMode(created, kModeUpdate), 0);
  EXPECT_EQ(created->modeWord, kModeUpdate);
}

TEST_F(EngineOpenTest, CloseFreesTheHandleOnce) {
  makeTown();
  EngineTableHandle* first = openTown();
  EngineTableHandle* second = openTown();
  EXPECT_EQ(engine().openHandles(), 2);
  close(first);
  EXPECT_EQ(engine().openHandles(), 1);
  // The engine and the table each keep a count, and a close lowers both.
  EXPECT_EQ(engine().findTable("WORK", "TOWN")->openHandles(), 1);
  // A handle already closed is a bad argument, and the repeated close does not disturb the other
  // handle.
  EXPECT_EQ(engine::closeTable(first), kRawBadArgument);
  close(second);
  EXPECT_EQ(engine().openHandles(), 0);
}

TEST_F(EngineOpenTest, InjectedFailureIsAnsweredWithoutOpening) {
  makeTown();
  // Only the first open is made to fail; the same request further down goes through and really
  // opens the table.
  host_.slotFailures().failNth(kEngineVector, kEngineOpenTable, 1, kRawNotFound);
  EngineTableHandle* handle = nullptr;
  EXPECT_EQ(open("WORK", "TOWN", kModeRead, &handle), kRawNotFound);
  EXPECT_EQ(engine().openHandles(), 0);
  EXPECT_EQ(open("WORK", "TOWN", kModeRead, &handle), 0);
}

}  // namespace
}  // namespace qor::test
