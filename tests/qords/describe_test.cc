// qords tables and describe on the sample library.
#include "tests/qords/qords_fixture.h"

namespace qor::test {
namespace {

using DescribeTest = QordsTest;

TEST_F(DescribeTest, DescribesTheSampleTable) {
  QordsRun result = run({"describe", "DEMO.CLASS"});
  EXPECT_EQ(result.code, 0) << result.err;
  EXPECT_EQ(result.out, expectedOutput("describe_class.txt", result.out));
}

TEST_F(DescribeTest, DescribesAsJson) {
  QordsRun result = run({"describe", "DEMO.CLASS", "--output", "json"});
  EXPECT_EQ(result.code, 0) << result.err;
  EXPECT_EQ(result.out, expectedOutput("describe_class.json", result.out));
}

TEST_F(DescribeTest, ListsTheTablesOfALibrary) {
  QordsRun result = run({"tables", "DEMO"});
  EXPECT_EQ(result.code, 0) << result.err;
  EXPECT_EQ(result.out, expectedOutput("tables_demo.txt", result.out));
}

// message is the part between "qords: error: " and the line end; the test adds both.
struct BadCommand {
  std::vector<std::string> arguments;
  int code;
  const char* message;
};

// Shows the command line of a failing case in GoogleTest's messages.
void PrintTo(const BadCommand& command, std::ostream* out) {
  for (const std::string& argument : command.arguments) *out << argument << ' ';
}

class DescribeRefusalTest : public QordsTest,
                            public ::testing::WithParamInterface<BadCommand> {};

// Standard output must stay empty, so a refused command prints no part of an answer. Standard
// error is compared whole, which rules out a second line such as a usage text.
TEST_P(DescribeRefusalTest, AnswersWithOneLineAndItsExitCode) {
  QordsRun result = run(GetParam().arguments);
  EXPECT_EQ(result.code, GetParam().code);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, std::string("qords: error: ") + GetParam().message + "\n");
}

// Code 2 is for a well-formed command whose table cannot be opened, code 1 for a command line that
// is wrong in itself. "DEMO." lacks its member, and TOOLONGLIB has 10 characters where 8 are
// allowed. Each message names the faulty word, and a missing argument is named by its role, as in
// "table is required".
INSTANTIATE_TEST_SUITE_P(
    Commands, DescribeRefusalTest,
    ::testing::Values(
        BadCommand{{"describe", "DEMO.NOPE"}, 2, "cannot open DEMO.NOPE: no such table"},
        BadCommand{{"describe"}, 1, "table is required"},
        BadCommand{{"describe", "DEMO."}, 1, "'DEMO.' is not a table name (LIBRARY.MEMBER)"},
        BadCommand{{"describe", "TOOLONGLIB.X"}, 1,
                   "library name 'TOOLONGLIB' is longer than 8 characters"},
        BadCommand{{"describe", "DEMO.CLASS", "--output", "xml"}, 1,
                   "--output: xml not in {table,json}"},
        BadCommand{{"frobnicate"}, 1, "unknown command 'frobnicate' (qords --help lists them)"}));

}  // namespace
}  // namespace qor::test
