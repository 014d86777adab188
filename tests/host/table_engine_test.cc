// The engine's own interface: making, filling and dropping tables.
#include "host/engine/table_engine.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "host/host.h"
#include "tests/support/engine_fixture.h"

namespace qor::test {
namespace {

using host::ColumnSpec;
using host::TableSpec;
using host::Value;

class TableEngineTest : public EngineFixture {};

// The valid spec that the tests start from. N keeps the default type and length of ColumnSpec and
// takes numbers; T takes texts of up to 3 characters. The library is left at its default, which
// the tests look up as WORK.
TableSpec twoColumns() {
  TableSpec spec;
  spec.member = "PAIR";
  spec.columns = {ColumnSpec{.name = "N"}, ColumnSpec{.name = "T", .type = kCharacterColumn,
                                                      .length = 3}};
  return spec;
}

struct SpecFault {
  const char* name;
  // A plain function pointer, so the lambdas in the table below must not capture anything.
  void (*spoil)(TableSpec&);
  const char* message;  // part of the exception's text
};

// GoogleTest calls this to show a parameter; without it a failure would print the raw bytes of the
// struct.
void PrintTo(const SpecFault& c, std::ostream* out) { *out << c.name; }

class TableSpecFaultTest : public TableEngineTest,
                           public ::testing::WithParamInterface<SpecFault> {};

// Each entry breaks one rule of an otherwise valid spec, so the message can only come from that
// rule. Several values lie one past the limit: 33 characters against 32 for a member, 9 against 8
// for a library. DuplicateColumn renames T to "n", which clashes with "N" because column names are
// compared without regard to case.
const SpecFault kSpecFaults[] = {
    {"EmptyMember", [](TableSpec& s) { s.member = ""; }, "member is empty"},
    {"LongMember", [](TableSpec& s) { s.member = std::string(33, 'M'); }, "longer than 32"},
    {"LongLibrary", [](TableSpec& s) { s.library = "LIBRARY12"; }, "longer than 8"},
    {"BlankEndedName", [](TableSpec& s) { s.columns[0].name = "N "; }, "blank"},
    {"DuplicateColumn", [](TableSpec& s) { s.columns[1].name = "n"; }, "appears twice"},
    {"NumericOfLength4", [](TableSpec& s) { s.columns[0].length = 4; }, "length 8"},
    {"CharacterTooLong", [](TableSpec& s) { s.columns[1].length = 40000; }, "length of 1"},
    {"UnknownType", [](TableSpec& s) { s.columns[0].type = 7; }, "type 7"},
    {"ShortBookmark", [](TableSpec& s) { s.bookmarkLength = 3; }, "bookmark"},
    {"LongLabel", [](TableSpec& s) { s.label = std::string(261, 'L'); }, "label"},
    {"LongFormatName", [](TableSpec& s) { s.columns[0].format = "VERYLONGF"; }, "format name"},
};

TEST_P(TableSpecFaultTest, CreateRefusesTheSpecAndSaysWhy) {
  TableSpec spec = twoColumns();
  GetParam().spoil(spec);
  try {
    engine().createTable(spec);
    FAIL() << "accepted";
  } catch (const std::invalid_argument& error) {
    EXPECT_NE(std::string(error.what()).find(GetParam().message), std::string::npos)
        << error.what();
  }
  // A refused spec must leave nothing behind, not even an empty table.
  EXPECT_TRUE(engine().tables().empty());
}

// The name becomes part of the test's name, so each must be unique and made of letters, digits and
// underscores only.
INSTANTIATE_TEST_SUITE_P(Faults, TableSpecFaultTest, ::testing::ValuesIn(kSpecFaults),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(TableEngineTest, AppendedValuesReadBackAndTextsLoseTrailingBlanks) {
  host::Table& table = engine().createTable(twoColumns());
  // appendRecord returns the number of the new record, and the numbers start at 1.
  EXPECT_EQ(engine().appendRecord(table, {2.5, std::string("ab ")}), 1);
  EXPECT_EQ(engine().appendRecord(table, {-1.0, std::string("")}), 2);
  EXPECT_EQ(table.physicalCount(), 2);
  EXPECT_EQ(table.logicalCount(), 2);
  EXPECT_EQ(table.value(1, 1), Value(2.5));
  EXPECT_EQ(table.value(1, 2), Value(std::string("ab")));
  EXPECT_EQ(table.value(2, 2), Value(std::string("")));
  // Records and columns both count from 1, so 3 is the first number past the two records and, in
  // the next check, past the two columns.
  EXPECT_THROW(table.value(3, 1), std::out_of_range);
  EXPECT_THROW(table.value(1, 3), std::out_of_range);
}

TEST_F(TableEngineTest, AppendRefusesValuesThatDoNotSuitTheColumns) {
  host::Table& table = engine().createTable(twoColumns());
  // The three refusals in turn: one value for two columns, a text for the numeric column, and a
  // text of 4 characters for a column of length 3.
  EXPECT_THROW(engine().appendRecord(table, {1.0}), std::invalid_argument);
  EXPECT_THROW(engine().appendRecord(table, {std::string("x"), std::string("y")}),
               std::invalid_argument);
  EXPECT_THROW(engine().appendRecord(table, {1.0, std::string("long")}), std::invalid_argument);
  // The values are checked before anything is stored, so a refused append adds no record.
  EXPECT_EQ(table.physicalCount(), 0);
}

TEST_F(TableEngineTest, DeletedRecordsKeepTheirNumbers) {
  host::Table& table = engine().createTable(twoColumns());
  // Records 1, 2 and 3 get the values 0, 1 and 2, so a record can be recognised by its number less
  // one.
  for (int i = 0; i < 3; ++i) engine().appendRecord(table, {double(i), std::string("r")});
  engine().deleteRecord(table, 2);
  EXPECT_FALSE(table.isLive(2));
  EXPECT_TRUE(table.isLive(3));
  // Deleting only takes the record out of the logical count; the physical count still includes it,
  // and record 3 still holds 2.0.
  EXPECT_EQ(table.physicalCount(), 3);
  EXPECT_EQ(table.logicalCount(), 2);
  EXPECT_EQ(table.value(3, 1), Value(2.0));
  // A record that is already deleted is refused in the same way as one that never existed, such as
  // number 4.
  EXPECT_THROW(engine().deleteRecord(table, 2), std::out_of_range);
  EXPECT_THROW(engine().deleteRecord(table, 4), std::out_of_range);
  // The new number follows the physical count of 3, so the freed number 2 is not given out again.
  EXPECT_EQ(engine().appendRecord(table, {9.0, std::string("new")}), 4);
}

TEST_F(TableEngineTest, BookmarksCarryTheNumberAndAStampOfTheTable) {
  host::Table& first = engine().createTable(twoColumns());
  TableSpec other = twoColumns();
  other.member = "OTHER";
  other.bookmarkLength = 6;
  host::Table& second = engine().createTable(other);
  // Four different bytes make the byte order visible: the number is stored lowest byte first, so
  // 0x04 is at index 0 and 0x01 at index 3.
  std::vector<uint8_t> bookmark = first.bookmark(0x01020304);
  ASSERT_EQ(bookmark.size(), 8u);
  EXPECT_EQ(bookmark[0], 0x04);
  EXPECT_EQ(bookmark[3], 0x01);
  std::vector<uint8_t> stamped = second.bookmark(1);
  EXPECT_EQ(stamped.size(), 6u);
  // The stamp starts after the four bytes of the number. A bookmark of length 6 has room for just
  // two bytes of it, so only bytes 4 and 5 are compared.
  EXPECT_NE(std::vector<uint8_t>(bookmark.begin() + 4, bookmark.begin() + 6),
            std::vector<uint8_t>(stamped.begin() + 4, stamped.end()));
}

TEST_F(TableEngineTest, FindIgnoresCaseAndCreateReplacesAClosedTable) {
  host::Table& first = engine().createTable(twoColumns());
  engine().appendRecord(first, {1.0, std::string("a")});
  EXPECT_EQ(engine().findTable("work", "pair"), &first);
  EXPECT_EQ(engine().findTable("WORK", "NONE"), nullptr);
  // Taken before the table is replaced, because `first` must not be used once createTable has put
  // another table under its name.
  std::vector<uint8_t> old = first.bookmark(1);

  host::Table& second = engine().createTable(twoColumns());
  EXPECT_EQ(engine().tables().size(), 1u);
  EXPECT_EQ(engine().findTable("WORK", "PAIR"), &second);
  EXPECT_EQ(second.physicalCount(), 0);
  engine().appendRecord(second, {1.0, std::string("b")});
  // Both bookmarks are for record 1 of a table with the same name and length, so only the stamp
  // can make them differ. That is how a bookmark of the replaced table can be told apart.
  EXPECT_NE(second.bookmark(1), old) << "a new table has a new stamp";
}

TEST_F(TableEngineTest, AnOpenTableIsNeitherReplacedNorDropped) {
  engine().createTable(twoColumns());
  EngineTableHandle* handle = nullptr;
  ASSERT_EQ(open("WORK", "PAIR", kModeRead, &handle), 0);
  EXPECT_THROW(engine().createTable(twoColumns()), std::logic_error);
  EXPECT_THROW(engine().dropTable("WORK", "PAIR"), std::logic_error);
  // Closing the handle lifts the block, and the drop that was refused a moment ago goes through,
  // here with the names in lower case.
  close(handle);
  engine().dropTable("work", "pair");
  EXPECT_EQ(engine().findTable("WORK", "PAIR"), nullptr);
  engine().dropTable("WORK", "PAIR");  // nothing left to drop
}

TEST_F(TableEngineTest, ColumnDescriptionNeedsAnOpenHandleAndAColumn) {
  engine().createTable(twoColumns());
  EngineTableHandle* handle = nullptr;
  ASSERT_EQ(open("WORK", "PAIR", kModeRead, &handle), 0);
  // Columns count from 1 while the handle's array counts from 0, so column 2 is entry 1.
  EXPECT_EQ(engine().columnDescription(handle, 2), handle->columnDescriptions[1]);
  EXPECT_EQ(engine().columnDescription(handle, 3), nullptr);
  // A handle that the engine never opened. It gets a null answer rather than an exception, as does
  // a column number past the last.
  EngineTableHandle stranger{};
  EXPECT_EQ(engine().columnDescription(&stranger, 1), nullptr);
  EXPECT_EQ(engine().tableOf(&stranger), nullptr);
}

}  // namespace
}  // namespace qor::test
