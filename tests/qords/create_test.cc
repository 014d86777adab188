// qords create: column definitions, --like with describe's JSON, the
// table's label and type, --replace, and definitions that make no table.
#include <nlohmann/json.hpp>

#include <regex>

#include "tests/qords/qords_fixture.h"

namespace qor::test {
namespace {

using nlohmann::json;

// Reads tables back through describe, so a definition is checked by what the program reports of
// it. The --like tests and the refusal tests build on the same two helpers.
class CreateTest : public QordsTest {
 protected:
  // describe -o json of a table, parsed.
  json described(const std::string& table) {
    // A failed describe is recorded without ending the test, as ASSERT cannot be used in a
    // function that returns a value. Output that is not JSON gives a discarded value, because
    // exceptions are turned off in the parse.
    QordsRun result = run({"describe", table, "-o", "json"});
    EXPECT_EQ(result.code, 0) << result.err;
    return json::parse(result.out, nullptr, false);
  }

  // Whether the storage has the table (describe refuses one it has not).
  bool exists(const std::string& table) {
    QordsRun result = run({"describe", table});
    if (result.code == 0) return true;
    // A failure counts as absence only if it is this very refusal. Without the check, a describe
    // that failed for another reason would let a test conclude that no table was made.
    EXPECT_EQ(result.err, "qords: error: cannot open " + table + ": no such table\n");
    return false;
  }
};

// describe's text without its two dates, which are the time of the run.
std::string withoutDates(const std::string& text) {
  // With multiline, ^ and $ match at the ends of each line; without it, the pattern could not be
  // relied on to find dates in the middle of the text. The object is static so that the pattern is
  // compiled once.
  static const std::regex kDate("^(Created|Modified)( +).*$", std::regex::multiline);
  // The heading and the blanks after it are kept, so the layout of the two lines is still compared
  // and only the date itself is replaced.
  return std::regex_replace(text, kDate, "$1$2(date)");
}

TEST_F(CreateTest, DescribeGivesBackEveryPartOfTheDefinitions) {
  // The definitions vary the spelling on purpose: double and single quotes, an apostrophe inside a
  // quoted label, NUM in capitals, formats in either case, a format without a name (8.2) and one
  // without a dot (BEST), and both -c and --column.
  QordsRun made = run({"create", "SCHOOL.PUPILS", "--label", "Class 4B's pupils",
                       "--type", "PUPILS",
                       "--column", "Name char(12) label=\"Pupil's name\" format=$12.",
                       "-c", "Height num label='Height (cm)' format=F6.1 informat=F6.",
                       "--column", "born NUM label=Born format=date9. informat=DATE9.",
                       "--column", "Weight num format=8.2", "--column", "Note char(200)",
                       "--column", "Score num format=BEST"});
  EXPECT_EQ(made.code, 0) << made.err;
  EXPECT_EQ(made.out, "");
  EXPECT_EQ(made.err, "");
  QordsRun described = run({"describe", "SCHOOL.PUPILS"});
  EXPECT_EQ(described.code, 0) << described.err;
  // The dates have to go before the comparison, or the stored text would match only at the moment
  // it was made.
  std::string text = withoutDates(described.out);
  EXPECT_EQ(text, expectedOutput("create_pupils.txt", text));
}

TEST_F(CreateTest, ReplaceMakesTheTableAnew) {
  // Neither --label nor --type is given, so the checks below show that the old table's values are
  // not carried over: the label is empty and the type is DATA.
  EXPECT_EQ(run({"create", "DEMO.CLASS", "--replace", "--column", "Code char(3)"}).code, 0);
  json table = described("DEMO.CLASS");
  EXPECT_EQ(table["liveRecords"], 0);
  EXPECT_EQ(table["storedRecords"], 0);
  EXPECT_EQ(table["label"], "");
  EXPECT_EQ(table["type"], "DATA");
  // ASSERT, because the lines after it index the first column.
  ASSERT_EQ(table["columns"].size(), 1u);
  EXPECT_EQ(table["columns"][0]["name"], "Code");
  EXPECT_EQ(table["columns"][0]["length"], 3);
}

// --like from a file and from standard input.
class CreateLikeTest : public CreateTest, public ::testing::WithParamInterface<bool> {
 protected:
  // Runs create with --like on the description, from standard input when the parameter is true and
  // from like.json when it is false. `more` follows the value of --like, so its options cannot be
  // taken for that value.
  QordsRun createLike(const std::string& table, const std::string& description,
                      std::vector<std::string> more = {}) {
    std::vector<std::string> arguments = {"create", table, "--like"};
    if (GetParam()) {
      arguments.push_back("-");
    } else {
      writeText(file("like.json"), description);
      arguments.push_back(file("like.json"));
    }
    arguments.insert(arguments.end(), more.begin(), more.end());
    // When the description is in the file, standard input is left empty, so the run can succeed
    // only by reading the file.
    return runWithInput(arguments, GetParam() ? description : "");
  }
};

// (The sample's hidden column is not described, so not copied either.)
TEST_P(CreateLikeTest, DescribesJsonReproducesColumnsLabelAndType) {
  QordsRun source = run({"describe", "DEMO.CLASS", "-o", "json"});
  // ASSERT, since this output is the input of the next command.
  ASSERT_EQ(source.code, 0) << source.err;
  QordsRun made = createLike("DEMO.COPY", source.out);
  EXPECT_EQ(made.code, 0) << made.err;
  EXPECT_EQ(made.out + made.err, "");
  json original = json::parse(source.out);
  json copy = described("DEMO.COPY");
  // Compares complete column entries in order, so lengths, labels, formats and informats are
  // covered as well as names.
  EXPECT_EQ(copy["columns"], original["columns"]);
  EXPECT_EQ(copy["label"], original["label"]);
  EXPECT_EQ(copy["type"], original["type"]);
  EXPECT_EQ(copy["liveRecords"], 0);
}

// Columns from --column come after those of the description. An empty --label counts as given: it
// clears the copied label instead of leaving it in place.
TEST_P(CreateLikeTest, ColumnOptionsAddColumnsAndLabelAndTypeOverride) {
  QordsRun source = run({"describe", "DEMO.CLASS", "-o", "json"});
  ASSERT_EQ(source.code, 0) << source.err;
  QordsRun made = createLike("DEMO.COPY", source.out,
                             {"--column", "Class char(2)", "--label", "", "--type", "COPY"});
  EXPECT_EQ(made.code, 0) << made.err;
  json copy = described("DEMO.COPY");
  json expected = json::parse(source.out)["columns"];
  // The entry must hold every key that describe prints, because whole objects are compared. A
  // character column without a format has its length as formattedWidth, here 2.
  expected.push_back({{"name", "Class"}, {"type", "char"}, {"length", 2}, {"label", ""},
                      {"format", ""}, {"formattedWidth", 2}, {"informat", ""}, {"sortedBy", 0}});
  EXPECT_EQ(copy["columns"], expected);
  EXPECT_EQ(copy["label"], "");
  EXPECT_EQ(copy["type"], "COPY");
}

INSTANTIATE_TEST_SUITE_P(FromFileAndStandardInput, CreateLikeTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "StandardInput" : "File";
                         });

// A command line that makes no table: its exit code and its one line.
struct BadCreate {
  // An argument that is exactly "LIKE" stands for the path of like.json.
  std::vector<std::string> arguments;  // after "create DEMO.BAD"
  int code;
  // Literal text without the "qords: error: " prefix; "LIKE" in it becomes the path as well.
  std::string message;
  std::string likeFile = "";  // written to like.json first when not empty
};

void PrintTo(const BadCreate& bad, std::ostream* out) {
  for (const std::string& argument : bad.arguments) *out << '[' << argument << "] ";
}

class CreateRefusalTest : public CreateTest, public ::testing::WithParamInterface<BadCreate> {};

TEST_P(CreateRefusalTest, AnswersWithOneLineAndMakesNoTable) {
  const BadCreate& bad = GetParam();
  if (!bad.likeFile.empty()) writeText(file("like.json"), bad.likeFile);
  std::vector<std::string> arguments = {"create", "DEMO.BAD"};
  for (const std::string& argument : bad.arguments) {
    // The whole argument has to match, so the option --like and ordinary definitions pass through
    // unchanged.
    arguments.push_back(argument == "LIKE" ? file("like.json") : argument);
  }
  QordsRun result = run(arguments);
  EXPECT_EQ(result.code, bad.code);
  EXPECT_EQ(result.out, "");
  std::string message = std::regex_replace(bad.message, std::regex("LIKE"), file("like.json"));
  EXPECT_EQ(result.err, "qords: error: " + message + "\n");
  // exists also checks why describe refuses the table, so this fails if DEMO.BAD was made or
  // cannot be opened for some other reason.
  EXPECT_FALSE(exists("DEMO.BAD"));
}

// Left open on purpose: a case appends the array of columns and the closing brace.
const char* const kClassJsonStart = R"({"name": "CLASS", "label": "x", "columns": )";

// Several cases sit just past a limit: lengths 0 and 32768 around 1 to 32767, a column label of
// 257 characters, a table label of 259 and a type of 9 letters. Names clash without regard to
// case, both among options and between an option and the description, as "a" does with "A". Column
// numbers in the messages about a description start at 1. The unknown formats at the end give 2,
// not 1, because the definition is well formed and it is the host that lacks the format.
INSTANTIATE_TEST_SUITE_P(
    Definitions, CreateRefusalTest,
    ::testing::Values(
        BadCreate{{}, 1, "create needs columns: --column DEFINITION or --like FILE"},
        BadCreate{{"-c", "A text"}, 1,
                  "column definition 'A text': unknown type 'text' (num or char(N))"},
        BadCreate{{"-c", "A char(0)"}, 1,
                  "column definition 'A char(0)': length 0 is out of range (1 to 32767)"},
        BadCreate{{"-c", "A char(32768)"}, 1,
                  "column definition 'A char(32768)': length 32768 is out of range (1 to 32767)"},
        BadCreate{{"-c", "A char(x)"}, 1,
                  "column definition 'A char(x)': 'char(x)' needs a whole number of characters: "
                  "char(N)"},
        BadCreate{{"-c", "A"}, 1,
                  "column definition 'A': it needs a name and a type first (NAME num or NAME "
                  "char(N))"},
        BadCreate{{"-c", "A num", "-c", "B num", "-c", "a char(2)"}, 1,
                  "column definition 'a char(2)': the column name a is given twice"},
        BadCreate{{"-c", "1A num"}, 1,
                  "column definition '1A num': '1A' is not a column name (1 to 32 letters, "
                  "digits or _, not starting with a digit)"},
        BadCreate{{"-c", "A num format=F6.1.2"}, 1,
                  "column definition 'A num format=F6.1.2': 'F6.1.2' is not a format (NAMEw.d, "
                  "for example F6.1, DATE9., $8., BEST12.)"},
        BadCreate{{"-c", "A num lable=Age"}, 1,
                  "column definition 'A num lable=Age': unknown attribute 'lable' (label=, "
                  "format= or informat=)"},
        BadCreate{{"-c", "A num label=\"Age"}, 1,
                  "column definition 'A num label=\"Age': the quoted text of label is not "
                  "closed"},
        BadCreate{{"-c", "A num label=x label=y"}, 1,
                  "column definition 'A num label=x label=y': label is given twice"},
        BadCreate{{"-c", "A num label=\xE2\x82\xAC"}, 1,
                  "column definition 'A num label=\xE2\x82\xAC': the label has a character "
                  "outside Latin-1"},
        BadCreate{{"-c", "A num label=" + std::string(257, 'x')}, 1,
                  "column definition 'A num label=" + std::string(257, 'x') +
                      "': the label is longer than 256 characters"},
        BadCreate{{"-c", "A num", "--type", "TOOLONGTY"}, 1,
                  "--type: 'TOOLONGTY' is not a table type (1 to 8 letters, digits or _)"},
        BadCreate{{"-c", "A num", "--label", std::string(259, 'x')}, 1,
                  "--label: the label is longer than 258 characters"},
        BadCreate{{"--like", "LIKE"}, 1, "LIKE: not JSON", "{\"columns\": ["},
        BadCreate{{"--like", "LIKE"}, 1,
                  "LIKE: \"columns\" must be a list of at least one column", "{\"columns\": []}"},
        BadCreate{{"--like", "LIKE"}, 1, "LIKE: column 2: type 'date' is not num or char",
                  std::string(kClassJsonStart) +
                      R"([{"name": "A", "type": "num"}, {"name": "B", "type": "date"}]})"},
        BadCreate{{"--like", "LIKE"}, 1, "LIKE: column 1: \"name\" must be a text",
                  std::string(kClassJsonStart) + R"([{"name": 3, "type": "num"}]})"},
        BadCreate{{"--like", "LIKE", "-c", "a num"}, 1,
                  "column definition 'a num': the column name a is given twice",
                  std::string(kClassJsonStart) + R"([{"name": "A", "type": "num"}]})"},
        BadCreate{{"--like", "/nonexistent/like.json"}, 3,
                  "cannot read /nonexistent/like.json: No such file or directory"},
        // The host has no such format: refused before the table is made.
        BadCreate{{"-c", "A num format=XYZ8."}, 2,
                  "column definition 'A num format=XYZ8.': the host has no display format XYZ "
                  "for a numeric column"},
        BadCreate{{"-c", "A char(4) informat=F4."}, 2,
                  "column definition 'A char(4) informat=F4.': the host has no input format F "
                  "for a character column"}));

TEST_F(CreateTest, AnExistingTableIsRefusedAndLeftAsItWas) {
  json before = described("DEMO.CLASS");
  QordsRun result = run({"create", "DEMO.CLASS", "--column", "A num"});
  EXPECT_EQ(result.code, 2);
  EXPECT_EQ(result.err, "qords: error: table DEMO.CLASS exists already\n");
  // The whole description is compared, so changed columns, label or record counts would show, not
  // just a missing table.
  EXPECT_EQ(described("DEMO.CLASS"), before);
}

}  // namespace
}  // namespace qor::test
