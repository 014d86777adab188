// qords label and qords type: a table's label and type set, and refusals
// that leave them as they were.
#include <nlohmann/json.hpp>

#include "tests/qords/qords_fixture.h"

namespace qor::test {
namespace {

using nlohmann::json;

// Shared base for both suites below: each test takes a describe snapshot before and after one
// command and compares the two, so a change is judged by what a later run reads back.
class TableAttributesTest : public QordsTest {
 protected:
  json describedClass() {
    QordsRun result = run({"describe", "DEMO.CLASS", "-o", "json"});
    // EXPECT rather than ASSERT, since a fatal assertion can only stand in a function that returns
    // void.
    EXPECT_EQ(result.code, 0) << result.err;
    // With exceptions turned off, output that is not JSON gives a discarded value instead of
    // throwing out of the parse.
    return json::parse(result.out, nullptr, false);
  }
};

// One command and the property describe then shows.
struct AttributeChange {
  // Also becomes the test's name suffix, so it must be unique in the suite and hold no blanks or
  // punctuation.
  const char* title;
  std::vector<std::string> arguments;
  const char* property;
  std::string shown;
};

void PrintTo(const AttributeChange& change, std::ostream* out) { *out << change.title; }

class AttributeChangeTest : public TableAttributesTest,
                            public ::testing::WithParamInterface<AttributeChange> {};

TEST_P(AttributeChangeTest, DescribeShowsTheNewValueAndTheColumnsStay) {
  const AttributeChange& change = GetParam();
  json before = describedClass();
  QordsRun result = run(change.arguments);
  EXPECT_EQ(result.code, 0) << result.err;
  // A successful change is silent; joining both streams checks them in one go.
  EXPECT_EQ(result.out + result.err, "");
  json after = describedClass();
  EXPECT_EQ(after[change.property], change.shown);
  EXPECT_EQ(after["columns"], before["columns"]);
  EXPECT_EQ(after["liveRecords"], before["liveRecords"]);
  // The attribute not being set must stay: the Label case compares "type", the Type case "label".
  // The std::string makes this a comparison of text, not of pointers.
  const char* other = std::string(change.property) == "label" ? "type" : "label";
  EXPECT_EQ(after[other], before[other]);
}

// Edge values that must be accepted: 258 characters of label, 8 of type, and an empty label, which
// clears it.
INSTANTIATE_TEST_SUITE_P(
    Commands, AttributeChangeTest,
    ::testing::Values(
        AttributeChange{"Label", {"label", "DEMO.CLASS", "Class 4B, 2024"}, "label",
                        "Class 4B, 2024"},
        AttributeChange{"LabelOutsideAscii", {"label", "demo.class", "\xC3\x89l\xC3\xA8ves"},
                        "label", "\xC3\x89l\xC3\xA8ves"},
        AttributeChange{"LongestLabel", {"label", "DEMO.CLASS", std::string(258, 'L')}, "label",
                        std::string(258, 'L')},
        AttributeChange{"RemoveLabel", {"label", "DEMO.CLASS", ""}, "label", ""},
        AttributeChange{"Type", {"type", "DEMO.CLASS", "PUPILS"}, "type", "PUPILS"},
        AttributeChange{"TypeOfEightCharacters", {"type", "DEMO.CLASS", "PUPILS_2"}, "type",
                        "PUPILS_2"}),
    [](const ::testing::TestParamInfo<AttributeChange>& param) { return param.param.title; });

struct BadAttribute {
  std::vector<std::string> arguments;
  int code;
  // The text without the "qords: error: " prefix and line end, which the test adds.
  std::string message;
};

// Brackets keep an empty argument visible in a failure report, as [].
void PrintTo(const BadAttribute& bad, std::ostream* out) {
  for (const std::string& argument : bad.arguments) *out << '[' << argument << "] ";
}

class AttributeRefusalTest : public TableAttributesTest,
                             public ::testing::WithParamInterface<BadAttribute> {};

TEST_P(AttributeRefusalTest, AnswersWithOneLineAndChangesNothing) {
  const BadAttribute& bad = GetParam();
  json before = describedClass();
  QordsRun result = run(bad.arguments);
  EXPECT_EQ(result.code, bad.code);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "qords: error: " + bad.message + "\n");
  // Compares the whole description, so a refusal that altered any property shown there fails.
  EXPECT_EQ(describedClass(), before);
}

// No name generator is given, so cases are named by index, and inserting one renumbers those after
// it. A table that cannot be opened exits with 2, a missing or unacceptable value with 1.
INSTANTIATE_TEST_SUITE_P(
    Commands, AttributeRefusalTest,
    ::testing::Values(
        BadAttribute{{"label", "DEMO.NOPE", "x"}, 2, "cannot open DEMO.NOPE: no such table"},
        BadAttribute{{"type", "DEMO.NOPE", "X"}, 2, "cannot open DEMO.NOPE: no such table"},
        BadAttribute{{"label", "DEMO.CLASS"}, 1, "text is required"},
        // Longer labels are kept but not given back whole.
        BadAttribute{{"label", "DEMO.CLASS", std::string(259, 'L')}, 1,
                     "the label is longer than 258 characters"},
        BadAttribute{{"label", "DEMO.CLASS", "a\nb"}, 1,
                     "a label cannot hold a line break"},
        BadAttribute{{"label", "DEMO.CLASS", "\xE2\x82\xAC"}, 1,
                     "the label has a character outside Latin-1"},
        BadAttribute{{"type", "DEMO.CLASS", "PUPILS_23"}, 1,
                     "'PUPILS_23' is not a table type (1 to 8 letters, digits or _)"},
        BadAttribute{{"type", "DEMO.CLASS", "MY TYPE"}, 1,
                     "'MY TYPE' is not a table type (1 to 8 letters, digits or _)"},
        BadAttribute{{"type", "DEMO.CLASS", ""}, 1,
                     "'' is not a table type (1 to 8 letters, digits or _)"}));

}  // namespace
}  // namespace qor::test
