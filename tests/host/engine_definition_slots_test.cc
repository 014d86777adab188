// Defining the columns of a table being created, through the module's typed calls.
#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <string>

#include "tests/support/engine_fixture.h"

namespace qor::test {
namespace {

using host::kRawBadArgument;
using host::kRawColumnNotAdded;

// Each test begins with WORK.NEW just opened in create mode and still without columns. A
// definition goes through openDefinition, addColumn for each column, completeDefinition and
// releaseDefinition; the tests below leave out or repeat steps of that order.
class EngineDefinitionTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    // An ASSERT that fails here keeps the test body from running, so the tests use handle_ without
    // checking it for null.
    ASSERT_EQ(open("WORK", "NEW", kOpenModeCreate, &handle_, "LABEL='Fresh'"), 0);
  }
  // A description set to the defaults, then given a name, type and length.
  ColumnDescription column(const std::string& name, uint8_t type, int32_t length) {
    ColumnDescription description;
    // The filler bytes make a field that initColumnDefinition leaves alone show up as garbage
    // instead of a lucky zero.
    std::memset(&description, 0x5A, sizeof description);
    EXPECT_EQ(engine::initColumnDefinition(&description), 0);
    // description.name points into the stored string, so the string has to outlive the
    // description. A std::list never moves its elements; in a vector, growth could move a short
    // string together with its characters and leave earlier descriptions dangling.
    names_.push_back(name);
    description.name = names_.back().c_str();
    description.nameLength = static_cast<int16_t>(name.size());
    description.type = type;
    description.length = length;
    return description;
  }
  // Takes the description by value, so a test can go on using its own copy. The number starts at
  // -1, which tells a call that wrote nothing (-1) from a refusal that wrote 0.
  int16_t add(EngineDefinition* definition, ColumnDescription description,
              int32_t expected = 0) {
    int16_t number = -1;
    EXPECT_EQ(engine::addColumn(definition, &description, &number), expected);
    return number;
  }

  EngineTableHandle* handle_ = nullptr;
  std::list<std::string> names_;
};

TEST_F(EngineDefinitionTest, InitSetsEveryFieldToItsDefault) {
  ColumnDescription description;
  std::memset(&description, 0x5A, sizeof description);
  ASSERT_EQ(engine::initColumnDefinition(&description), 0);
  // Format names are eight characters padded with blanks, hence the explicit length instead of a
  // search for a terminator.
  EXPECT_EQ(std::string(description.formatName, 8), "        ");
  EXPECT_EQ(std::string(description.informatName, 8), "        ");
  EXPECT_EQ(description.formatWidth, 0);
  EXPECT_EQ(description.informatDecimals, 0);
  EXPECT_EQ(description.length, 0);
  EXPECT_EQ(description.type, 0);
  EXPECT_EQ(description.name, nullptr);
  EXPECT_EQ(description.displayFormat, nullptr);
  EXPECT_EQ(description.formattedLength, 0);
}

TEST_F(EngineDefinitionTest, DefinedColumnsBecomeTheTablesColumns) {
  EngineDefinition* definition = nullptr;
  ASSERT_EQ(engine::openDefinition(handle_, 3, &definition), 0);
  EXPECT_EQ(engine().liveDefinitions(), 1);

  ColumnDescription name = column("Name", kCharacterColumn, 12);
  name.label = "Full name";
  name.labelLength = 9;
  ColumnDescription weight = column("Weight", kNumericColumn, 8);
  std::memcpy(weight.formatName, "F       ", 8);
  weight.formatWidth = 6;
  weight.formatDecimals = 2;
  weight.sortIndicator = 1;
  EXPECT_EQ(add(definition, name), 1);
  EXPECT_EQ(add(definition, weight), 2);
  // Both columns have their numbers by now, yet they exist only in the definition; the handle
  // still reports none.
  EXPECT_EQ(handle_->columnCount, 0) << "nothing changes before completion";

  ASSERT_EQ(engine::completeDefinition(definition), 0);
  ASSERT_EQ(engine::releaseDefinition(definition), 0);
  EXPECT_EQ(engine().liveDefinitions(), 0);

  const host::Table& table = *engine().findTable("WORK", "NEW");
  ASSERT_EQ(table.columnCount(), 2);
  EXPECT_EQ(table.spec().columns[0].name, "Name");
  EXPECT_EQ(table.spec().columns[0].label, "Full name");
  EXPECT_EQ(table.spec().columns[0].length, 12);
  // The padding is gone here: the eight characters given above are stored as the one-letter name.
  EXPECT_EQ(table.spec().columns[1].format, "F");
  EXPECT_EQ(table.spec().columns[1].formatWidth, 6);
  EXPECT_EQ(table.spec().columns[1].sortIndicator, 1);
  EXPECT_EQ(table.spec().label, "Fresh");

  ASSERT_EQ(handle_->columnCount, 2);
  // Completion builds the column tables on the creating handle itself; no prepareColumns call
  // comes before these checks.
  ASSERT_NE(handle_->columnAttributes, nullptr);
  ASSERT_NE(handle_->columnDescriptions, nullptr);
  EXPECT_GE(handle_->columnNumberCapacity, 2);
  EXPECT_EQ(handle_->columnAttributes[0].length, 12);
  EXPECT_EQ(handle_->columnAttributes[1].type, kNumericColumn);
  // The test never set formattedLength for Weight, so the 6 comes from its formatWidth.
  EXPECT_EQ(handle_->columnDescriptions[1]->formattedLength, 6);

  // The new table takes records at once through the creating handle.
  double value = 71.5;
  // Column numbers start at 1 while the arrays start at 0, so column 2 is Weight, at index 1
  // above. The 8 is the byte length of the double.
  ASSERT_EQ(engine::storeValue(handle_, 2, &value, 8), 0);
  CursorRequest add = cursor(handle_, kPositionNone, 0, kIntentAdd);
  ASSERT_EQ(engine::addRecord(&add), 0);
  EXPECT_EQ(std::get<double>(table.value(1, 2)), 71.5);
}

TEST_F(EngineDefinitionTest, ColumnsThatCannotBeAddedGetNumberZeroAndAWarning) {
  EngineDefinition* definition = nullptr;
  ASSERT_EQ(engine::openDefinition(handle_, 3, &definition), 0);
  EXPECT_EQ(add(definition, column("Name", kCharacterColumn, 8)), 1);
  struct Refused {
    const char* why;
    ColumnDescription description;
  } refused[] = {
      {"duplicate name", column("NAME", kCharacterColumn, 8)},
      {"empty name", column("", kNumericColumn, 8)},
      {"blank name", column("   ", kNumericColumn, 8)},
      {"long name", column(std::string(33, 'N'), kNumericColumn, 8)},
      {"numeric of length 4", column("Short", kNumericColumn, 4)},
      {"character of length 0", column("Empty", kCharacterColumn, 0)},
      {"unknown type", column("Odd", 3, 8)},
  };
  for (const Refused& r : refused) {
    // Reset for each case, so the 0 checked below was written by the refused call.
    int16_t number = -1;
    ColumnDescription description = r.description;
    int32_t code = raw(engine::addColumn(definition, &description, &number));
    EXPECT_EQ(code, kRawColumnNotAdded) << r.why;
    EXPECT_GE(code, 0) << r.why << ": a warning";
    EXPECT_EQ(number, 0) << r.why;
  }
  // Refusals use up no numbers: after Name took 1 and seven columns were turned away, Age gets 2.
  EXPECT_EQ(add(definition, column("Age", kNumericColumn, 0)), 2) << "numeric length 0 is 8";
  EXPECT_EQ(add(definition, column("Town", kCharacterColumn, 20)), 3);
  // Name, Age and Town fill the three places, so this otherwise valid column is the fourth.
  EXPECT_EQ(add(definition, column("More", kNumericColumn, 8), kRawColumnNotAdded), 0)
      << "beyond the count slot 71 was given";
  ASSERT_EQ(engine::completeDefinition(definition), 0);
  ASSERT_EQ(engine::releaseDefinition(definition), 0);
  EXPECT_EQ(engine().findTable("WORK", "NEW")->columnCount(), 3);
  EXPECT_EQ(engine().findTable("WORK", "NEW")->spec().columns[1].length, 8);
}

TEST_F(EngineDefinitionTest, DefinitionsAreOnlyForTablesBeingCreated) {
  makeTown();
  // Even exclusive access is not enough, since TOWN already exists with columns.
  EngineTableHandle* town = openTown(kModeExclusive);
  EngineDefinition* definition = nullptr;
  EXPECT_EQ(engine::openDefinition(town, 1, &definition), kRawBadArgument);
  EXPECT_EQ(definition, nullptr);
  EXPECT_EQ(engine().liveDefinitions(), 0);

  ASSERT_EQ(engine::openDefinition(handle_, 1, &definition), 0);
  EXPECT_EQ(add(definition, column("A", kNumericColumn, 8)), 1);
  ASSERT_EQ(engine::completeDefinition(definition), 0);
  EXPECT_EQ(engine::completeDefinition(definition), kRawBadArgument) << "completed once";
  // The -1 means addColumn left the number alone, unlike a refused column, which gets 0.
  EXPECT_EQ(add(definition, column("B", kNumericColumn, 8), kRawBadArgument), -1);
  ASSERT_EQ(engine::releaseDefinition(definition), 0);
  EngineDefinition* again = nullptr;
  EXPECT_EQ(engine::openDefinition(handle_, 1, &again), kRawBadArgument) << "it has columns";
}

TEST_F(EngineDefinitionTest, ReleasingWithoutCompletingLeavesTheTableWithoutColumns) {
  EngineDefinition* definition = nullptr;
  ASSERT_EQ(engine::openDefinition(handle_, 2, &definition), 0);
  EXPECT_EQ(add(definition, column("A", kNumericColumn, 8)), 1);
  ASSERT_EQ(engine::releaseDefinition(definition), 0);
  EXPECT_EQ(engine::releaseDefinition(definition), kRawBadArgument) << "released once";
  EXPECT_EQ(engine().findTable("WORK", "NEW")->columnCount(), 0);
  EXPECT_EQ(engine().liveDefinitions(), 0);
}

TEST_F(EngineDefinitionTest, ADefinitionOutlivingItsHandleCannotComplete) {
  EngineDefinition* definition = nullptr;
  ASSERT_EQ(engine::openDefinition(handle_, 2, &definition), 0);
  close(handle_);
  EXPECT_EQ(add(definition, column("A", kNumericColumn, 8), kRawBadArgument), -1);
  EXPECT_EQ(engine::completeDefinition(definition), kRawBadArgument);
  // Closing the handle does not free the definition; it still has to be released.
  EXPECT_EQ(engine::releaseDefinition(definition), 0);
}

}  // namespace
}  // namespace qor::test
