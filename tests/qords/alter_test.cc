// qords alter: each part of a column's definition changed alone or together,
// and refusals that leave the table as it was.
#include <nlohmann/json.hpp>

#include <regex>

#include "tests/qords/qords_fixture.h"

namespace qor::test {
namespace {

using nlohmann::json;

// The tests judge an alter by what describe prints before and after it. This fixture holds the
// step they share, reading DEMO.CLASS as parsed JSON.
class AlterTest : public QordsTest {
 protected:
  // GoogleTest's ASSERT macros need a void function, so a failed describe is recorded with EXPECT
  // and the call still returns. The parse has exceptions turned off: output that is not JSON gives
  // a discarded value instead of a throw.
  json describedClass() {
    QordsRun result = run({"describe", "DEMO.CLASS", "-o", "json"});
    EXPECT_EQ(result.code, 0) << result.err;
    return json::parse(result.out, nullptr, false);
  }
};

// One alter of DEMO.CLASS and what describe then shows of the column: its
// description before, with `changed` put over it.
struct ColumnChange {
  const char* title;
  std::vector<std::string> arguments;  // after "alter DEMO.CLASS"
  int column;                          // 0-based
  // A case must also list properties that follow from the change. Setting F5.1 on Age needs
  // formattedWidth 5 beside the format, or the old width would still be expected.
  json changed;
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of
// ColumnChange.
void PrintTo(const ColumnChange& change, std::ostream* out) { *out << change.title; }

class AlterColumnTest : public AlterTest, public ::testing::WithParamInterface<ColumnChange> {};

TEST_P(AlterColumnTest, DescribeShowsTheChangeAndNothingElse) {
  const ColumnChange& change = GetParam();
  json before = describedClass();
  std::vector<std::string> arguments = {"alter", "DEMO.CLASS"};
  arguments.insert(arguments.end(), change.arguments.begin(), change.arguments.end());
  QordsRun result = run(arguments);
  EXPECT_EQ(result.code, 0) << result.err;
  // A successful alter is silent; joining the two streams lets one comparison check both.
  EXPECT_EQ(result.out + result.err, "");

  json expected = before["columns"];
  // update overwrites the listed keys and keeps the others. For WidthOnly, entry 2 gets format 8.2
  // and formattedWidth 8, while its name, label and informat stay as describe first gave them.
  expected[change.column].update(change.changed);
  json after = describedClass();
  // The whole array is compared, so a change to another column, a lost column or a new order fails
  // too.
  EXPECT_EQ(after["columns"], expected);
  // These properties are picked by name instead of comparing the whole object, so one that is not
  // in the list may differ without failing the test.
  for (const char* property : {"name", "label", "type", "created", "liveRecords", "storedRecords",
                               "recordLength"}) {
    EXPECT_EQ(after[property], before[property]) << property;
  }
}

// The cases also fix how formats read back: "best" becomes BEST. with width 12, a bare 8.2 stays
// as written with width 8, and removing Height's format gives width 12. An empty argument removes
// a label, format or informat. Titles become part of the test names, so they must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Parts, AlterColumnTest,
    ::testing::Values(
        ColumnChange{"Rename", {"Age", "--name", "Years"}, 2, {{"name", "Years"}}},
        ColumnChange{"RenameInAnotherCase", {"age", "--name", "AGE"}, 2, {{"name", "AGE"}}},
        ColumnChange{"Relabel", {"Age", "--label", "Age (years)"}, 2, {{"label", "Age (years)"}}},
        ColumnChange{"LabelOutsideAscii", {"Name", "--label", "Pr\xC3\xA9nom"}, 0,
                     {{"label", "Pr\xC3\xA9nom"}}},
        ColumnChange{"RemoveLabel", {"Age", "--label", ""}, 2, {{"label", ""}}},
        ColumnChange{"Format", {"Age", "--format", "F5.1"}, 2,
                     {{"format", "F5.1"}, {"formattedWidth", 5}}},
        ColumnChange{"FormatOfItsOwnWidth", {"Age", "--format", "best"}, 2,
                     {{"format", "BEST."}, {"formattedWidth", 12}}},
        ColumnChange{"WidthOnly", {"Age", "--format", "8.2"}, 2,
                     {{"format", "8.2"}, {"formattedWidth", 8}}},
        ColumnChange{"RemoveFormat", {"Height", "--format", ""}, 3,
                     {{"format", ""}, {"formattedWidth", 12}}},
        ColumnChange{"CharacterFormat", {"Name", "--format", "$10."}, 0,
                     {{"format", "$10."}, {"formattedWidth", 10}}},
        ColumnChange{"Informat", {"Age", "--informat", "F3."}, 2, {{"informat", "F3."}}},
        ColumnChange{"RemoveInformat", {"Height", "--informat", ""}, 3, {{"informat", ""}}},
        ColumnChange{"EveryPartAtOnce",
                     {"Weight", "--name", "Mass", "--label", "Mass (kg)", "--format", "E10.",
                      "--informat", "BEST."},
                     4,
                     {{"name", "Mass"},
                      {"label", "Mass (kg)"},
                      {"format", "E10."},
                      {"formattedWidth", 10},
                      {"informat", "BEST."}}}),
    [](const ::testing::TestParamInfo<ColumnChange>& param) { return param.param.title; });

TEST_F(AlterTest, ARenamedColumnIsFoundByItsNewName) {
  ASSERT_EQ(run({"alter", "DEMO.CLASS", "Age", "--name", "Years"}).code, 0);
  QordsRun result = run({"alter", "DEMO.CLASS", "Years", "--label", "Years"});
  EXPECT_EQ(result.code, 0) << result.err;
  EXPECT_EQ(describedClass()["columns"][2]["label"], "Years");
  // The old name does not live on as an alias: using it is refused with 2, the code for a column
  // the table does not have.
  EXPECT_EQ(run({"alter", "DEMO.CLASS", "Age", "--label", "x"}).code, 2);
}

// An alter that is refused: its exit code, its one line (a regular
// expression), and the table as it was.
struct BadAlter {
  // Unlike in ColumnChange, the table is part of the arguments, so a case can name another one, as
  // DEMO.NOPE does.
  std::vector<std::string> arguments;  // after "alter"
  int code;
  std::string message;
};

void PrintTo(const BadAlter& bad, std::ostream* out) {
  for (const std::string& argument : bad.arguments) *out << '[' << argument << "] ";
}

class AlterRefusalTest : public AlterTest, public ::testing::WithParamInterface<BadAlter> {};

TEST_P(AlterRefusalTest, AnswersWithOneLineAndChangesNothing) {
  const BadAlter& bad = GetParam();
  json before = describedClass();
  std::vector<std::string> arguments = {"alter"};
  arguments.insert(arguments.end(), bad.arguments.begin(), bad.arguments.end());
  QordsRun result = run(arguments);
  EXPECT_EQ(result.code, bad.code);
  EXPECT_EQ(result.out, "");
  // regex_match must cover the whole text and `.` does not match a line break, so a message ending
  // in `.*` still admits a single line only.
  EXPECT_TRUE(std::regex_match(result.err, std::regex("qords: error: " + bad.message + "\n")))
      << result.err;
  EXPECT_EQ(describedClass(), before);
}

// The DataSet's text for an engine's refusal is the call's status.
const std::string kStatus = "The call failed with status 0x[0-9A-F]{8}\\.";

// Renaming Sex to "name" is refused because Name exists: column names clash without regard to
// case. The label of 257 characters is one over the limit. The last case pairs a valid label with
// an unknown format, so it fails if the label is applied before the format is checked.
INSTANTIATE_TEST_SUITE_P(
    Refusals, AlterRefusalTest,
    ::testing::Values(
        // Refused by the DataSet (exit 2), with its text.
        BadAlter{{"DEMO.CLASS", "Nope", "--label", "x"}, 2,
                 "DEMO\\.CLASS: " + kStatus + " \\(the table has no column Nope\\)"},
        BadAlter{{"DEMO.CLASS", "Sex", "--name", "name"}, 2,
                 "DEMO\\.CLASS: " + kStatus + " \\(the table has a column name already\\)"},
        BadAlter{{"DEMO.NOPE", "Age", "--label", "x"}, 2,
                 "cannot open DEMO\\.NOPE: no such table"},
        // Formats the host does not have (exit 2), refused before the call.
        BadAlter{{"DEMO.CLASS", "Height", "--format", "XYZ8."}, 2,
                 "--format: the host has no display format XYZ for a numeric column"},
        BadAlter{{"DEMO.CLASS", "Name", "--informat", "DATE9."}, 2,
                 "--informat: the host has no input format DATE for a character column"},
        BadAlter{{"DEMO.CLASS", "Sex", "--format", "F1."}, 2,
                 "--format: the host has no display format F for a character column"},
        // Usage errors (exit 1).
        BadAlter{{"DEMO.CLASS", "Age"}, 1,
                 "alter needs at least one of --name, --label, --format, --informat"},
        BadAlter{{"DEMO.CLASS", "--label", "x"}, 1, "column is required"},
        BadAlter{{"DEMO.CLASS", "Age", "--name", "1st"}, 1,
                 "--name: '1st' is not a column name \\(1 to 32 letters, digits or _, not "
                 "starting with a digit\\)"},
        BadAlter{{"DEMO.CLASS", "Age", "--name", "Age in years"}, 1,
                 "--name: 'Age in years' is not a column name .*"},
        BadAlter{{"DEMO.CLASS", "Age", "--format", "F3.1.1"}, 1,
                 "--format: 'F3\\.1\\.1' is not a format .*"},
        BadAlter{{"DEMO.CLASS", "Age", "--label", "two\nlines"}, 1,
                 "--label: a label cannot hold a line break"},
        BadAlter{{"DEMO.CLASS", "Age", "--label", std::string(257, 'x')}, 1,
                 "--label: the label is longer than 256 characters"},
        BadAlter{{"DEMO.CLASS", "Age", "--label", "x", "--format", "XYZ."}, 2,
                 "--format: the host has no display format XYZ for a numeric column"}));

}  // namespace
}  // namespace qor::test
