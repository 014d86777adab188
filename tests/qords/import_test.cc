// qords import: a new table whose column types come from the values or from
// --column, in every input form and from standard input; a table file under
// a new name; --replace; and export, import, export giving the same bytes.
#include "tests/qords/qords_fixture.h"
#include "tests/qords/table_contents.h"

namespace qor::test {
namespace {

using ImportTest = QordsTest;

// --- Inferred and given column types ---

struct InferCase {
  // Also the last part of the test's name, so it must be unique and made of letters, digits and
  // underscores.
  const char* name;
  const char* file;  // under the root
  std::string text;
  std::vector<std::string> options;
  const char* out;
  std::vector<std::string> columns;
  // As tableRecords shows them: texts in quotes and in Latin-1, numbers bare, missing values as
  // codes.
  std::vector<std::string> records;
};

// Shows a failing case by its name instead of its whole input.
void PrintTo(const InferCase& c, std::ostream* out) { *out << c.name; }

class ImportTypesTest : public QordsTest, public ::testing::WithParamInterface<InferCase> {};

// Checks the import twice over: the report it prints, and the columns and records really stored. A
// type that was reported but not stored would pass the first check and fail the second.
TEST_P(ImportTypesTest, MakesTheColumnsTheValuesCallFor) {
  const InferCase& c = GetParam();
  writeText(file(c.file), c.text);
  std::vector<std::string> arguments = {"import", file(c.file), "NEW.PEOPLE"};
  arguments.insert(arguments.end(), c.options.begin(), c.options.end());
  QordsRun result = run(arguments);
  ASSERT_EQ(result.code, 0) << result.err;
  EXPECT_EQ(result.out, c.out);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(tableColumns(root(), "NEW", "PEOPLE"), c.columns);
  EXPECT_EQ(tableRecords(root(), "NEW", "PEOPLE"), c.records);
}

// Numbers, missing codes and empty fields make a numeric column; one text
// makes it character, as long as its longest text without trailing blanks.
const char* const kPeopleCsv =
    "name,age,height,note,empty,code\n"
    "Ann,10,140.5,hello   ,,.A\n"
    "Bob,.B,,\"a, b\",,\n"
    "\xC3\x89ve,x12,1e3,  ,,._\n";

// In csv_inferred the one text x12 makes age char(3), so 10 and .B are kept as texts, while .A and
// ._ leave code numeric. "hello   " counts as 5 characters, and the UTF-8 name of 4 bytes as 3,
// its length in Latin-1. In csv_given, NOTE finds the column note whatever its case, and code as
// char(2) keeps '.A' as a text. In jsonl, "A" likewise falls into column a, and the empty object
// still makes a record.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImportTypesTest,
    ::testing::Values(
        InferCase{"csv_inferred", "people.csv", kPeopleCsv, {},
                  "imported 3 records into NEW.PEOPLE (numbers 1 to 3); columns name char(3), "
                  "age char(3), height num, note char(5), empty num, code num\n",
                  {"column name=name type=char length=3", "column name=age type=char length=3",
                   "column name=height type=num length=8", "column name=note type=char length=5",
                   "column name=empty type=num length=8", "column name=code type=num length=8"},
                  {"record 'Ann' '10' 140.5 'hello' . .A", "record 'Bob' '.B' . 'a, b' . .",
                   "record '\xC9ve' 'x12' 1000 '' . ._"}},
        InferCase{"csv_given", "people.csv", kPeopleCsv,
                  {"--column", "NOTE:char:12", "--column", "empty:char:1", "--column",
                   "code:char:2"},
                  "imported 3 records into NEW.PEOPLE (numbers 1 to 3); columns name char(3), "
                  "age char(3), height num, note char(12), empty char(1), code char(2)\n",
                  {"column name=name type=char length=3", "column name=age type=char length=3",
                   "column name=height type=num length=8", "column name=note type=char length=12",
                   "column name=empty type=char length=1", "column name=code type=char length=2"},
                  {"record 'Ann' '10' 140.5 'hello' '' '.A'", "record 'Bob' '.B' . 'a, b' '' ''",
                   "record '\xC9ve' 'x12' 1000 '' '' '._'"}},
        // JSON says what is a number: a quoted "7" is a text, a number in a
        // column of texts is kept as written.
        InferCase{"json", "people.json",
                  "[{\"name\": \"Ann\", \"id\": \"7\", \"size\": 1.50, \"mixed\": 2.50},\n"
                  " {\"name\": \"Bob\", \"id\": \"12\", \"size\": null, \"mixed\": \"x\"},\n"
                  " {\"name\": \"Cy\", \"size\": \".Q\"}]",
                  {},
                  "imported 3 records into NEW.PEOPLE (numbers 1 to 3); columns name char(3), "
                  "id char(2), size num, mixed char(4)\n",
                  {"column name=name type=char length=3", "column name=id type=char length=2",
                   "column name=size type=num length=8", "column name=mixed type=char length=4"},
                  {"record 'Ann' '7' 1.5 '2.50'", "record 'Bob' '12' . 'x'",
                   "record 'Cy' '' .Q ''"}},
        // Keys first named by later records add columns after the others.
        InferCase{"jsonl", "people.jsonl", "{\"a\": 1}\n{\"b\": \"x\", \"A\": -0}\n{}\n", {},
                  "imported 3 records into NEW.PEOPLE (numbers 1 to 3); columns a num, b char(1)\n",
                  {"column name=a type=num length=8", "column name=b type=char length=1"},
                  {"record 1 ''", "record -0 'x'", "record . ''"}},
        InferCase{"tsv", "people.tsv", "n\tt\n1\ta\\tb\n2\t\\\\\n", {},
                  "imported 2 records into NEW.PEOPLE (numbers 1 to 2); columns n num, t char(3)\n",
                  {"column name=n type=num length=8", "column name=t type=char length=3"},
                  {"record 1 'a\tb'", "record 2 '\\'"}},
        InferCase{"header_only", "empty.csv", "x,y\n", {},
                  "imported 0 records into NEW.PEOPLE; columns x num, y num\n",
                  {"column name=x type=num length=8", "column name=y type=num length=8"},
                  {}}),
    [](const ::testing::TestParamInfo<InferCase>& param) { return std::string(param.param.name); });

TEST_F(ImportTest, ReadsStandardInputTwice) {
  // The length of b is settled by the last record: x alone would give char(1), yy makes it
  // char(2). With --block 1 the two records do not share a block, yet the column must have its
  // full length before the first is stored.
  QordsRun result = runWithInput({"import", "-", "NEW.T", "--block", "1"}, "a,b\n1,x\n2,yy\n");
  ASSERT_EQ(result.code, 0) << result.err;
  EXPECT_EQ(result.out,
            "imported 2 records into NEW.T (numbers 1 to 2); columns a num, b char(2)\n");
  EXPECT_EQ(tableRecords(root(), "NEW", "T"), (std::vector<std::string>{"record 1 'x'", "record 2 'yy'"}));
}

// Nothing of the old table may remain: its columns give way to the single new one, and the records
// number from 1 again, the deleted one gone too.
TEST_F(ImportTest, ReplaceMakesTheTableAfresh) {
  QordsRun result = runWithInput({"import", "-", "DEMO.CLASS", "--replace"}, "only\n1\n");
  ASSERT_EQ(result.code, 0) << result.err;
  EXPECT_EQ(tableColumns(root(), "DEMO", "CLASS"),
            std::vector<std::string>{"column name=only type=num length=8"});
  EXPECT_EQ(tableRecords(root(), "DEMO", "CLASS"), std::vector<std::string>{"record 1"});
}

// --- Table files ---

// A table file's text with its table line's name replaced.
std::string renamed(const std::string& text, const std::string& from, const std::string& to) {
  // Replaces the first match and nothing after it; a text without a match comes back unchanged,
  // which then fails the caller's comparison.
  size_t at = text.find(from);
  return at == std::string::npos ? text : text.substr(0, at) + to + text.substr(at + from.size());
}

// Unlike the other forms, a table file brings its own columns, attributes and deleted records, so
// no types are inferred. "8 records of 9" counts the live records against the stored ones, the
// deleted record 9 being the difference.
TEST_F(ImportTest, ATableFileGoesInUnderTheNameGiven) {
  QordsRun result = run({"import", "demo/sample.qtab", "NEW.COPY"});
  ASSERT_EQ(result.code, 0) << result.err;
  EXPECT_EQ(result.out,
            "imported demo/sample.qtab into NEW.COPY (8 records of 9 stored; columns Name "
            "char(8), Sex char(1), Age num, Height num, Weight num, Born num)\n");
  // Attributes, columns (the hidden one too), values and the deleted record.
  std::string original = tableFileText(root(), "DEMO", "CLASS");
  // Both tables are written out as table files and must match in all but the name on the table
  // line.
  EXPECT_EQ(tableFileText(root(), "NEW", "COPY"),
            renamed(original, "library=DEMO member=CLASS", "library=NEW member=COPY"));
}

TEST_F(ImportTest, OnlyTheTableLinesNameChanges) {
  // Comments, CRLF line ends, a label that holds "member=" and a name given
  // in another case: the loader sees the same file but for the name.
  writeText(file("t.qtab"),
            "QTAB 1\r\n# table library=NO member=NO\r\n"
            "  TABLE member=OLD label='a member=X, ''quoted''' library=OLDLIB type=T2\r\n"
            "column name=v type=num\r\nrecord 1\r\n");
  QordsRun result = run({"import", file("t.qtab"), "NEW.T"});
  ASSERT_EQ(result.code, 0) << result.err;
  std::string text = tableFileText(root(), "NEW", "T");
  // The label still reads "member=X" while the table's own member is T, and type=T2 has survived
  // beside it.
  EXPECT_NE(text.find("library=NEW member=T label='a member=X, ''quoted''' type=T2"),
            std::string::npos)
      << text;
  // An empty text here shows that nothing was stored under the name in the file.
  EXPECT_EQ(tableFileText(root(), "OLDLIB", "OLD"), "");
}

// --- Export, import, export ---

struct RoundTripCase {
  // Serves as the file extension, which tells both export and import the form, and as the last
  // part of the test's name.
  const char* form;
  // Given to both exports but not to the import.
  std::vector<std::string> options;
};

// The form is enough to tell the cases apart.
void PrintTo(const RoundTripCase& c, std::ostream* out) { *out << c.form; }

// Adds awkward records to DEMO.CLASS before each test, so that the round trip covers more than the
// sample's own values.
class ImportRoundTripTest : public QordsTest,
                            public ::testing::WithParamInterface<RoundTripCase> {
 protected:
  ImportRoundTripTest() {
    // Every missing code, numbers that need every digit, and texts with the
    // characters each form quotes or escapes.
    std::string input = "Name,Sex,Age,Height,Weight\n";
    // The two codes that are not letters; the loop below adds .A to .Z, which makes 28 records
    // with a missing Weight, one for each code.
    const char* codes[] = {".", "._"};
    for (const char* code : codes) input += std::string("m,F,1,2,") + code + "\n";
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      input += std::string("m,F,1,2,.") + letter + "\n";
    }
    // The input is CSV, so the first name is a,"b" once unquoted and the second holds a line feed.
    // The third starts and ends with a blank and has a tab, a backslash and a non-ASCII letter
    // between. The numbers include -0, the largest finite double negated and the smallest positive
    // one.
    input +=
        "\"a,\"\"b\"\"\",M,-0,0.1,1e-300\n"
        "\"x\ny\",,123456789.125,-1.7976931348623157e+308,5e-324\n"
        "\" \t\\ \xC3\xA9 \",M,0.30000000000000004,,\n";
    QordsRun added = runWithInput({"add", "DEMO.CLASS"}, input);
    // An EXPECT, because GoogleTest's ASSERT macros cannot be used in a constructor.
    EXPECT_EQ(added.code, 0) << added.err;
  }
};

// Goes from table to file, to a new table, to a second file. The import infers its types from the
// first file, so a value read or typed differently would change the second.
TEST_P(ImportRoundTripTest, ExportImportExportGivesTheSameBytes) {
  std::string form = GetParam().form;
  std::string first = file("first." + form), second = file("second." + form);
  std::vector<std::string> exportFirst = {"export", "DEMO.CLASS", first};
  std::vector<std::string> exportSecond = {"export", "NEW.COPY", second};
  for (const std::string& option : GetParam().options) {
    exportFirst.push_back(option);
    exportSecond.push_back(option);
  }
  // Each step needs the one before it, so each exit code is asserted before going on.
  QordsRun exported = run(exportFirst);
  ASSERT_EQ(exported.code, 0) << exported.err;
  QordsRun imported = run({"import", first, "NEW.COPY"});
  ASSERT_EQ(imported.code, 0) << imported.err;
  QordsRun again = run(exportSecond);
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(readText(second), readText(first));
  // Equal files would prove little if both had lost their codes, so the first must contain .Z, the
  // last code the fixture adds.
  EXPECT_NE(readText(first).find(".Z"), std::string::npos) << "the codes were written as codes";
}

// The qtab form is absent because --missing does not apply to it: a table file keeps each code
// anyway.
INSTANTIATE_TEST_SUITE_P(
    Forms, ImportRoundTripTest,
    ::testing::Values(RoundTripCase{"csv", {"--missing", "codes"}},
                      RoundTripCase{"tsv", {"--missing", "codes"}},
                      RoundTripCase{"json", {"--missing", "codes"}},
                      RoundTripCase{"jsonl", {"--missing", "codes"}}),
    [](const ::testing::TestParamInfo<RoundTripCase>& param) {
      // Names each test after its form, as in
      // Forms/ImportRoundTripTest.ExportImportExportGivesTheSameBytes/csv, in place of a bare
      // index.
      return std::string(param.param.form);
    });

}  // namespace
}  // namespace qor::test
