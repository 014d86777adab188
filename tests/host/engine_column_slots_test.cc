// Column descriptions of an open table: describe, find, rename, relabel and
// write back, through the module's typed calls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/engine_fixture.h"

namespace qor::test {
namespace {

using host::kRawBadArgument;
using host::kRawNotFound;
using host::kRawNotOpenForUpdate;

// Column numbers in engine calls start at 1, while columnDescriptions and spec().columns start at
// 0, so AGE is column 2 at index 1. The helpers pass texts as pointer and length, as the engine
// takes them.
class EngineColumnTest : public EngineFixture {
 protected:
  // Expects success itself, so tests of refused columns call columns::describe directly.
  ColumnDescription* describe(EngineTableHandle* handle, int32_t column) {
    ColumnDescription* description = nullptr;
    EXPECT_EQ(columns::describe(handle, column, &description), 0);
    return description;
  }
  int32_t find(EngineTableHandle* handle, const std::string& name, int16_t* number) {
    return raw(engine::findColumn(handle, name.data(), static_cast<int32_t>(name.size()), number));
  }
  int32_t rename(EngineTableHandle* handle, ColumnDescription* description,
                 const std::string& name) {
    return raw(engine::setColumnName(handle, description, name.data(),
                                 static_cast<int32_t>(name.size())));
  }
  int32_t relabel(EngineTableHandle* handle, ColumnDescription* description,
                  const std::string& label) {
    return raw(engine::setColumnLabel(handle, description, label.data(),
                                  static_cast<int32_t>(label.size())));
  }
  // Reads exactly nameLength characters instead of relying on a terminator, and returns a copy
  // that a later rename cannot change.
  static std::string nameOf(const ColumnDescription* description) {
    return std::string(description->name, description->nameLength);
  }
  static std::string labelOf(const ColumnDescription* description) {
    return std::string(description->label, description->labelLength);
  }
};

TEST_F(EngineColumnTest, DescribeGivesTheHandlesOwnRecord) {
  makeTown();
  EngineTableHandle* first = openTown();
  EngineTableHandle* second = openTown();
  ColumnDescription* age = describe(first, 2);
  ASSERT_NE(age, nullptr);
  EXPECT_EQ(age, first->columnDescriptions[1]);
  EXPECT_EQ(nameOf(age), "AGE");
  EXPECT_NE(describe(second, 2), age) << "each handle has its own descriptions";

  ColumnDescription* none = nullptr;
  // 0 lies below the first column and 6 beyond the last. Both are refused and leave the output
  // pointer null.
  EXPECT_EQ(columns::describe(first, 0, &none), kRawBadArgument);
  EXPECT_EQ(columns::describe(first, 6, &none), kRawBadArgument);
  EXPECT_EQ(none, nullptr);
}

TEST_F(EngineColumnTest, FindComparesWithoutCaseAndIgnoresTrailingBlanks) {
  makeTown();
  EngineTableHandle* handle = openTown();
  int16_t number = 0;
  ASSERT_EQ(find(handle, "height", &number), 0);
  EXPECT_EQ(number, 3);
  ASSERT_EQ(find(handle, "City    ", &number), 0);
  EXPECT_EQ(number, 4);
  // Cleared because it still holds 4 from the last match; the final check then shows that a failed
  // search does not write it. An empty name counts as not found, not as a bad argument.
  number = 0;
  EXPECT_EQ(find(handle, "WEIGHT", &number), kRawNotFound);
  EXPECT_EQ(find(handle, "", &number), kRawNotFound);
  EXPECT_EQ(number, 0);
}

TEST_F(EngineColumnTest, RenameChangesTheHandlesDescriptionOnly) {
  host::Table& town = makeTown();
  EngineTableHandle* handle = openTown();
  EngineTableHandle* other = openTown();
  ColumnDescription* age = describe(handle, 2);
  // The three trailing blanks are dropped, so eight characters go in and five are stored, with
  // their case kept.
  std::string name = "Years   ";
  ASSERT_EQ(rename(handle, age, name), 0);
  // The same length fits the existing buffer, so the characters are overwritten in place and a
  // borrowed pointer would now read as X's.
  name.assign("XXXXXXXX");  // the engine keeps its own copy
  EXPECT_EQ(nameOf(age), "Years");

  int16_t number = 0;
  ASSERT_EQ(find(handle, "YEARS", &number), 0);
  EXPECT_EQ(number, 2);
  EXPECT_EQ(find(handle, "AGE", &number), kRawNotFound);
  EXPECT_EQ(find(other, "AGE", &number), 0);
  // Renaming stays within the handle; the table itself changes only through writeColumnDefinition.
  EXPECT_EQ(town.spec().columns[1].name, "AGE");
}

TEST_F(EngineColumnTest, RenameRefusesDuplicatesEmptyNamesAndForeignRecords) {
  makeTown();
  EngineTableHandle* handle = openTown();
  EngineTableHandle* other = openTown();
  ColumnDescription* age = describe(handle, 2);
  EXPECT_EQ(rename(handle, age, "height"), kRawBadArgument);
  EXPECT_EQ(rename(handle, age, "   "), kRawBadArgument);
  EXPECT_EQ(rename(handle, age, std::string(33, 'N')), kRawBadArgument);
  EXPECT_EQ(rename(other, age, "YEARS"), kRawBadArgument) << "another handle's record";
  // The contents are identical, so the refusal shows that setColumnName recognises a record by its
  // address.
  ColumnDescription copy = *age;
  EXPECT_EQ(rename(handle, &copy, "YEARS"), kRawBadArgument) << "not an engine record";
  EXPECT_EQ(nameOf(age), "AGE");
  // The duplicate check must skip the column being renamed, or a change of case would collide with
  // itself.
  EXPECT_EQ(rename(handle, age, "age"), 0) << "its own name in another case";
}

TEST_F(EngineColumnTest, RelabelSetsTheLabelText) {
  makeTown();
  EngineTableHandle* handle = openTown();
  ColumnDescription* city = describe(handle, 4);
  ASSERT_EQ(relabel(handle, city, "Home town"), 0);
  EXPECT_EQ(labelOf(city), "Home town");
  // An empty label is valid and clears the text, whereas an empty name is refused.
  ASSERT_EQ(relabel(handle, city, ""), 0);
  EXPECT_EQ(city->labelLength, 0);
  EXPECT_EQ(relabel(handle, city, std::string(257, 'L')), kRawBadArgument);
}

TEST_F(EngineColumnTest, WriteBackNeedsExclusiveAccess) {
  host::Table& town = makeTown();
  EngineTableHandle* handle = openTown(kModeUpdate);
  ColumnDescription* age = describe(handle, 2);
  ASSERT_EQ(rename(handle, age, "YEARS"), 0);
  // Update mode allows the rename on the handle, but storing it needs exclusive mode, and the
  // table keeps AGE.
  EXPECT_EQ(engine::writeColumnDefinition(handle, 2, age), kRawNotOpenForUpdate);
  EXPECT_EQ(town.spec().columns[1].name, "AGE");
}

TEST_F(EngineColumnTest, WriteBackStoresTextsAndFormatsAndRecomputesTheWidth) {
  host::Table& town = makeTown();
  EngineTableHandle* handle = openTown(kModeExclusive);
  ColumnDescription* age = describe(handle, 2);
  ASSERT_EQ(rename(handle, age, "YEARS"), 0);
  ASSERT_EQ(relabel(handle, age, "Age in years"), 0);
  // The format name is a fixed field of eight bytes padded with blanks, so all eight are copied;
  // the stored spec has it trimmed to DATE.
  std::memcpy(age->formatName, "DATE    ", 8);
  age->formatWidth = 0;
  std::memcpy(age->informatName, "DATE    ", 8);
  age->informatWidth = 9;
  // A deliberately wrong width that the write must replace. With formatWidth 0 the format's
  // default applies, which gives 9.
  age->formattedLength = 40;

  ASSERT_EQ(engine::writeColumnDefinition(handle, 2, age), 0);
  const host::ColumnSpec& stored = town.spec().columns[1];
  EXPECT_EQ(stored.name, "YEARS");
  EXPECT_EQ(stored.label, "Age in years");
  EXPECT_EQ(stored.format, "DATE");
  EXPECT_EQ(stored.formatWidth, 0);
  EXPECT_EQ(stored.informat, "DATE");
  EXPECT_EQ(stored.informatWidth, 9);
  EXPECT_EQ(stored.type, kNumericColumn);
  EXPECT_EQ(age->formattedLength, 9) << "DATE's default width";
  EXPECT_EQ(nameOf(age), "YEARS");

  // Reopening reads the names from the table, which proves the change did not live just in this
  // handle. The pointer age must not be used after the close.
  close(handle);
  EngineTableHandle* reopened = openTown();
  EXPECT_EQ(nameOf(describe(reopened, 2)), "YEARS");
  EXPECT_EQ(labelOf(describe(reopened, 2)), "Age in years");
}

TEST_F(EngineColumnTest, WriteBackRefusesANameAnotherColumnHas) {
  host::Table& town = makeTown();
  EngineTableHandle* handle = openTown(kModeExclusive);
  ColumnDescription copy = *describe(handle, 2);
  // Collides with column 4 although the case differs. The struct copy shares its text pointer with
  // the engine's record, so the name is pointed elsewhere, not written through.
  copy.name = "city";
  copy.nameLength = 4;
  EXPECT_EQ(engine::writeColumnDefinition(handle, 2, &copy), kRawBadArgument);
  EXPECT_EQ(engine::writeColumnDefinition(handle, 7, &copy), kRawBadArgument);
  EXPECT_EQ(town.spec().columns[1].name, "AGE");
}

TEST_F(EngineColumnTest, WriteBackFromACopyUpdatesTheHandlesOwnDescription) {
  host::Table& town = makeTown();
  EngineTableHandle* handle = openTown(kModeExclusive);
  ColumnDescription copy = *describe(handle, 3);
  copy.name = "TALL";
  copy.nameLength = 4;
  copy.formatWidth = 8;
  copy.formatDecimals = 2;
  // A caller's copy is accepted here, unlike in setColumnName, because the column number says
  // which column is meant.
  ASSERT_EQ(engine::writeColumnDefinition(handle, 3, &copy), 0);
  EXPECT_EQ(town.spec().columns[2].name, "TALL");
  // The computed width is written back into the caller's copy too: an explicit format width of 8
  // gives 8.
  EXPECT_EQ(copy.formattedLength, 8);
  ColumnDescription* own = describe(handle, 3);
  EXPECT_EQ(nameOf(own), "TALL");
  EXPECT_EQ(own->formatDecimals, 2);
  EXPECT_NE(own->name, copy.name) << "the engine keeps its own text";
}

}  // namespace
}  // namespace qor::test
