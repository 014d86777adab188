/*
 * Checks the text format of tables in both directions: what a text loads as, which error a bad
 * text gives, and whether a written table loads back unchanged. Texts go through loadTable into
 * the fixture's engine, and writeTable turns a table back into text. The round trips rename the
 * member in the text before loading it, because the original is still in the same engine under its
 * own name. Bad texts are kept in a table of cases, each with the line and part of the reason that
 * the TableFileError must carry.
 */
#include "host/table_files/table_file.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>

#include "host/format_service/format_service.h"
#include "tests/support/engine_fixture.h"

namespace qor::test {
namespace {

using host::loadTable;
using host::Table;
using host::TableFileError;
using host::Value;

class TableFileTest : public EngineFixture {
 protected:
  // Loads and expects an error on `line` whose reason contains `part`.
  void expectError(const std::string& text, int32_t line, const std::string& part) {
    try {
      loadTable(engine(), text);
      ADD_FAILURE() << "loaded:\n" << text;
    } catch (const TableFileError& error) {
      EXPECT_EQ(error.line(), line) << error.what();
      EXPECT_NE(error.reason().find(part), std::string::npos) << error.what();
      if (line > 0) {
        EXPECT_EQ(std::string(error.what()).rfind("line " + std::to_string(line) + ": ", 0), 0u);
      }
    }
    // This holds only if the test made no table before the call, since it looks at the whole
    // engine.
    EXPECT_TRUE(engine().tables().empty()) << "an error makes no table";
  }
  // The table a written file loads as, under the member name COPY.
  Table& reloadAsCopy(const Table& table) {
    std::string text = host::writeTable(table);
    // The trailing blank ends the name, so a longer name with the same beginning does not match.
    // It is put back with the new name, which may differ in length from the old one.
    std::string member = "member=" + table.spec().member + " ";
    size_t at = text.find(member);
    EXPECT_NE(at, std::string::npos);
    text.replace(at, member.size(), "member=COPY ");
    return loadTable(engine(), text);
  }
  // Every attribute but the member name, column and value of two tables agrees.
  static void expectSameTable(const Table& a, const Table& b) {
    const host::TableSpec& x = a.spec();
    const host::TableSpec& y = b.spec();
    EXPECT_EQ(x.library, y.library);
    EXPECT_EQ(x.label, y.label);
    EXPECT_EQ(x.type, y.type);
    EXPECT_EQ(x.compression, y.compression);
    EXPECT_EQ(x.dateCreated, y.dateCreated);
    EXPECT_EQ(x.dateModified, y.dateModified);
    EXPECT_EQ(x.bookmarkLength, y.bookmarkLength);
    EXPECT_EQ(x.indexed, y.indexed);
    EXPECT_EQ(x.offsetAddressable, y.offsetAddressable);
    EXPECT_EQ(x.logicalCountKnown, y.logicalCountKnown);
    // The loop below indexes both lists by the same number, so unequal lengths must end the
    // comparison here. The assertion returns from this function only; the calling test goes on.
    ASSERT_EQ(x.columns.size(), y.columns.size());
    for (size_t c = 0; c < x.columns.size(); ++c) {
      const host::ColumnSpec& p = x.columns[c];
      const host::ColumnSpec& q = y.columns[c];
      EXPECT_EQ(p.name, q.name);
      EXPECT_EQ(p.type, q.type);
      EXPECT_EQ(p.length, q.length);
      EXPECT_EQ(p.label, q.label);
      EXPECT_EQ(p.format, q.format);
      EXPECT_EQ(p.formatWidth, q.formatWidth);
      EXPECT_EQ(p.formatDecimals, q.formatDecimals);
      EXPECT_EQ(p.informat, q.informat);
      EXPECT_EQ(p.informatWidth, q.informatWidth);
      EXPECT_EQ(p.informatDecimals, q.informatDecimals);
      EXPECT_EQ(p.hidden, q.hidden);
      EXPECT_EQ(p.sortIndicator, q.sortIndicator);
    }
    ASSERT_EQ(a.physicalCount(), b.physicalCount());
    // Deleted records are compared too, values included, because the file keeps them.
    for (int32_t n = 1; n <= a.physicalCount(); ++n) {
      EXPECT_EQ(a.isLive(n), b.isLive(n)) << "record " << n;
      for (int32_t c = 1; c <= a.columnCount(); ++c) {
        Value p = a.value(n, c);
        Value q = b.value(n, c);
        if (const double* number = std::get_if<double>(&p)) {
          // Compares the bits, because == would call -0.0 and 0.0 equal and would call a NaN
          // different from itself.
          EXPECT_EQ(std::bit_cast<uint64_t>(*number), std::bit_cast<uint64_t>(std::get<double>(q)))
              << "record " << n << " column " << c;
        } else {
          EXPECT_EQ(p, q) << "record " << n << " column " << c;
        }
      }
    }
  }
};

// One text with the less usual forms together: a comment, an empty line, keywords in either case,
// a doubled quote, an attribute list long enough to cover every table attribute, a deleted record
// and a last line that ends in CR LF.
const char kSmall[] =
    "QTAB 1\n"
    "# two pupils\n"
    "\n"
    "TABLE member=Kids library=School label='Kids'' list' type=VIEW compress=RLE "
    "created=1.5e9 modified=1500000001 bookmark=12 indexed sequential countunknown\n"
    "column name=Name type=char length=6 label='Name' format=$6. informat=$.\n"
    "column name=Age type=num format=F4.1 informat=BEST12. sort=1\n"
    "column name=Born type=NUM length=8 format=DATE. hidden\n"
    "record 'Ann' 12.5 .\n"
    "deleted 'Bo' . ._\n"
    "record '' .Z 21974\r\n";

TEST_F(TableFileTest, ReadsEveryPartOfTheFormat) {
  Table& table = loadTable(engine(), kSmall);
  const host::TableSpec& spec = table.spec();
  // A library kept in a file has one name whatever case a table gives it.
  EXPECT_TRUE(host::sameName(spec.library, "School")) << spec.library;
  EXPECT_EQ(spec.member, "Kids");
  // Inside quotes, two quotes stand for one.
  EXPECT_EQ(spec.label, "Kids' list");
  EXPECT_EQ(spec.type, "VIEW");
  EXPECT_EQ(spec.compression, "RLE");
  EXPECT_EQ(spec.dateCreated, 1.5e9);
  EXPECT_EQ(spec.dateModified, 1500000001);
  EXPECT_EQ(spec.bookmarkLength, 12);
  EXPECT_TRUE(spec.indexed);
  // The word `sequential` in the text turns this off, just as `countunknown` does for the next
  // one.
  EXPECT_FALSE(spec.offsetAddressable);
  EXPECT_FALSE(spec.logicalCountKnown);
  ASSERT_EQ(table.columnCount(), 3);
  EXPECT_EQ(spec.columns[0].type, kCharacterColumn);
  // A format is split into name, width and decimals: "$6." gives "$" and 6, and F4.1 gives "F", 4
  // and 1. Without digits, as in "$.", the width is 0.
  EXPECT_EQ(spec.columns[0].format, "$");
  EXPECT_EQ(spec.columns[0].formatWidth, 6);
  EXPECT_EQ(spec.columns[0].informat, "$");
  EXPECT_EQ(spec.columns[0].informatWidth, 0);
  // The text gives no length for Age; a numeric column then gets 8.
  EXPECT_EQ(spec.columns[1].length, 8);
  EXPECT_EQ(spec.columns[1].format, "F");
  EXPECT_EQ(spec.columns[1].formatWidth, 4);
  EXPECT_EQ(spec.columns[1].formatDecimals, 1);
  EXPECT_EQ(spec.columns[1].informat, "BEST");
  EXPECT_EQ(spec.columns[1].sortIndicator, 1);
  EXPECT_TRUE(spec.columns[2].hidden);
  EXPECT_EQ(spec.columns[2].format, "DATE");

  EXPECT_EQ(table.physicalCount(), 3);
  // The deleted record counts physically but not logically. The table still counts its live
  // records although the text says `countunknown`.
  EXPECT_EQ(table.logicalCount(), 2);
  EXPECT_FALSE(table.isLive(2));
  EXPECT_EQ(table.value(1, 1), Value(std::string("Ann")));
  EXPECT_EQ(table.value(1, 2), Value(12.5));
  // A lone dot is the plain missing value with the code '.'; a dot followed by a character has
  // that character as its code, so "._" gives '_' and ".Z" gives 'Z'.
  EXPECT_EQ(host::missingCode(std::get<double>(table.value(1, 3))), '.');
  // Record 2 is deleted, yet its values can still be read.
  EXPECT_EQ(host::missingCode(std::get<double>(table.value(2, 3))), '_');
  EXPECT_EQ(host::missingCode(std::get<double>(table.value(3, 2))), 'Z');
  // The last value before the CR LF, so the carriage return must not become part of the number.
  EXPECT_EQ(table.value(3, 3), Value(21974.0));
}

struct ErrorCase {
  const char* name;
  const char* text;
  // Counted from 1, with comments and empty lines included; 0 when the fault is in the text as a
  // whole.
  int32_t line;
  const char* reason;  // part of the reason
};

void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }

class TableFileErrorTest : public TableFileTest,
                           public ::testing::WithParamInterface<ErrorCase> {};

#define HEAD "QTAB 1\ntable member=T\n"
#define COLUMNS HEAD "column name=N type=num\ncolumn name=C type=char length=2\n"

const ErrorCase kErrorCases[] = {
    {"Empty", "", 0, "empty"},
    {"NoHeader", "table member=T\n", 1, "QTAB 1"},
    {"OtherVersion", "QTAB 2\n", 1, "version 2"},
    {"NoTable", "QTAB 1\n# nothing\n", 0, "no table line"},
    {"UnknownLine", HEAD "row 1\n", 3, "unknown line 'row'"},
    {"SecondTable", HEAD "table member=U\n", 3, "second table"},
    {"NoMember", "QTAB 1\ntable label='x'\n", 2, "member"},
    {"UnknownTableAttribute", "QTAB 1\ntable member=T colour=red\n", 2, "colour"},
    {"UnquotedLabel", "QTAB 1\ntable member=T label=x\n", 2, "quoted"},
    {"OpenQuote", "QTAB 1\ntable member=T label='x\n", 2, "not closed"},
    {"TextAfterQuote", "QTAB 1\ntable member=T label='x'y\n", 2, "blank must follow"},
    {"BadBookmark", "QTAB 1\ntable member=T bookmark=99\n", 2, "4 to 64"},
    {"BadDate", "QTAB 1\ntable member=T created=soon\n", 2, "number"},
    {"LongMember", "QTAB 1\ntable member=ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456\n", 2, "longer"},
    {"ColumnFirst", "QTAB 1\ncolumn name=N type=num\n", 2, "before the table"},
    {"ColumnWithoutType", HEAD "column name=N\n", 3, "type=num"},
    {"BadType", HEAD "column name=N type=int\n", 3, "num or char"},
    {"CharWithoutLength", HEAD "column name=C type=char\n", 3, "length"},
    {"NumericLength", HEAD "column name=N type=num length=4\n", 3, "length 8"},
    {"DuplicateColumn", HEAD "column name=N type=num\ncolumn name=n type=num\n", 4, "twice"},
    {"BadFormat", HEAD "column name=N type=num format=F6\n", 3, "NAMEw.d"},
    {"BadFormatDecimals", HEAD "column name=N type=num format=F6.1x\n", 3, "NAMEw.d"},
    {"ColumnAfterRecord", COLUMNS "record 1 'a'\ncolumn name=X type=num\n", 6, "after a record"},
    {"TooFewValues", COLUMNS "record 1\n", 5, "1 values for 2 columns"},
    {"TextInNumeric", COLUMNS "record 'a' 'a'\n", 5, "number or a missing value"},
    {"BadMissing", COLUMNS "record .AB 'a'\n", 5, "number or a missing value"},
    {"NumberInCharacter", COLUMNS "record 1 2\n", 5, "quoted text"},
    {"TextTooLong", COLUMNS "record 1 'abc'\n", 5, "longer than 2"},
    {"KeyInRecord", COLUMNS "record n=1 'a'\n", 5, "'='"},
};

TEST_P(TableFileErrorTest, NamesTheLineAndTheReason) {
  expectError(GetParam().text, GetParam().line, GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(Cases, TableFileErrorTest, ::testing::ValuesIn(kErrorCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(TableFileTest, WrittenTablesLoadBackTheSame) {
  Table& original = loadTable(engine(), kSmall);
  Table& copy = reloadAsCopy(original);
  // Makes sure that the copy is a table of its own; otherwise the comparison could be of one table
  // with itself.
  EXPECT_EQ(copy.spec().member, "COPY");
  expectSameTable(original, copy);
}

TEST_F(TableFileTest, EngineBuiltTablesRoundTripToTheBit) {
  Table& town = makeTown(5, [](host::TableSpec& spec) {
    // The quotes have to be doubled on writing, or the label would end too early when it is read.
    spec.columns[0].label = "It's a 'name'";
    spec.columns[1].informat = "F";
    spec.columns[1].informatWidth = 5;
    spec.columns[1].informatDecimals = 2;
    spec.columns[2].sortIndicator = 2;
  });
  // Values that a careless number format would change: 0.1 + 0.2 is not the double nearest to 0.3,
  // -0.0 has a sign that is easily lost, and a missing value must keep its letter.
  engine().appendRecord(town, {std::string(" lead"), 0.1 + 0.2, -0.0, std::string("x"),
                               host::missingValue('A')});
  // 5e-324 is the smallest double above zero, and 1e300 is near the upper end of the range.
  engine().appendRecord(town, {std::string("big"), 1e300, 5e-324, std::string("y"), -1.0});
  engine().deleteRecord(town, 3);
  Table& copy = reloadAsCopy(town);
  expectSameTable(town, copy);
  // Record 6 is the first one appended after the five from makeTown. Only trailing blanks are
  // dropped from a text.
  EXPECT_EQ(copy.value(6, 1), Value(std::string(" lead"))) << "leading blanks stay";
}

TEST_F(TableFileTest, TablesItCannotWriteAreRefused) {
  Table& town = makeTown(0);
  // A record takes one line of the file, so a text with a line break in it has no written form.
  engine().appendRecord(town, {std::string("a\nb"), 1.0, 1.0, std::string(), 1.0});
  EXPECT_THROW(host::writeTable(town), TableFileError);
  // Frees the name for the next makeTown; `town` must not be used after this.
  engine().dropTable("WORK", "TOWN");
  Table& spaced = makeTown(0, [](host::TableSpec& spec) { spec.columns[0].format = "F 1"; });
  EXPECT_THROW(host::writeTable(spaced), TableFileError);
}

TEST_F(TableFileTest, TheSampleFileLoads) {
  // The path is relative, so the test depends on being run from the folder that contains demo.
  Table& table = host::loadTableFile(engine(), "demo/sample.qtab");
  EXPECT_EQ(table.spec().member, "CLASS");
  EXPECT_FALSE(table.spec().label.empty());
  EXPECT_GT(table.physicalCount(), table.logicalCount()) << "it has a deleted record";
  bool hidden = false;
  bool dated = false;
  for (const host::ColumnSpec& column : table.spec().columns) {
    hidden = hidden || column.hidden;
    dated = dated || column.format == "DATE";
  }
  EXPECT_TRUE(hidden);
  EXPECT_TRUE(dated);
  // The text is taken before the drop, because `table` is gone after it.
  std::string text = host::writeTable(table);
  engine().dropTable("DEMO", "CLASS");
  // The file is written by hand and may be laid out differently, so the check is not against its
  // own text: what writeTable gives must load and be written again without a change.
  EXPECT_EQ(host::writeTable(loadTable(engine(), text)), text);
}

TEST_F(TableFileTest, AMissingFileIsAnError) {
  // A file that cannot be opened is reported by the same exception type as a faulty text, so a
  // caller needs only one handler.
  EXPECT_THROW(host::loadTableFile(engine(), "demo/no-such-file.qtab"), TableFileError);
}

}  // namespace
}  // namespace qor::test
