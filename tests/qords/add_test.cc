// qords add: records from every input form reach the table with their
// values, missing codes and record numbers; texts through informats; the
// block size; a call the DataSet refuses.
#include "tests/qords/qords_fixture.h"
#include "tests/qords/table_contents.h"

namespace qor::test {
namespace {

// The sample's eight live records and its deleted ninth, as they are.
std::vector<std::string> sampleRecords() {
  return {"record 'Alfred' 'M' 14 175.3 62.6 18335 'P001'",
          "record 'Alice' 'F' 13 156.5 44.2 18810 'P002'",
          "record 'Barbara' 'F' 13 . 49.9 18589 'P003'",
          "record 'Carol' 'F' 14 158.8 .R 18267 'P004'",
          "record 'Henry' 'M' 14 160.6 51.3 18261 'P005'",
          "record 'James' 'M' 12 .A .A 19162 'P006'",
          "record 'Jane' 'F' 12 151.3 38.1 . 'P007'",
          "record 'O''Neill' 'M' 15 171 70.4 17937 'P008'",
          "deleted 'Ronald' 'M' 15 170.2 59 18180 'P009'"};
}

// The sample's records followed by `added`.
std::vector<std::string> sampleWith(const std::vector<std::string>& added) {
  std::vector<std::string> records = sampleRecords();
  records.insert(records.end(), added.begin(), added.end());
  return records;
}

using AddTest = QordsTest;

// --- The same records in every form ---

struct FormCase {
  const char* name;
  const char* file;  // under the root
  std::string text;
};

void PrintTo(const FormCase& c, std::ostream* out) { *out << c.name; }

class AddFormTest : public QordsTest, public ::testing::WithParamInterface<FormCase> {};

// Two records: quotes, a comma and a line break in texts, blanks kept, a
// Latin-1 letter from UTF-8, every kind of missing value, a column left out
// (Born: missing) and one the form leaves empty.
const std::vector<std::string> kFormRecords = {
    "record 'Zo\xEB' 'F' 11 140.5 .A . ''",
    "record ' \"B\", Jr' '' 12 . ._ . ''",
};

TEST_P(AddFormTest, AddsTheRecordsWithTheirValuesAndNumbers) {
  const FormCase& c = GetParam();
  writeText(file(c.file), c.text);
  QordsRun result = run({"add", "DEMO.CLASS", file(c.file)});
  ASSERT_EQ(result.code, 0) << result.err;
  EXPECT_EQ(result.out, "added 2 records to DEMO.CLASS (numbers 10 to 11)\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(tableRecords(root(), "DEMO", "CLASS"), sampleWith(kFormRecords));
}

INSTANTIATE_TEST_SUITE_P(
    Forms, AddFormTest,
    ::testing::Values(
        FormCase{"csv", "new.csv",
                 "name,Sex,AGE,Height,Weight\n"
                 "Zo\xC3\xAB,F,11,140.5,.A\n"
                 "\" \"\"B\"\", Jr\",,12,.,._\n"},
        FormCase{"csv_crlf_bom", "new.csv",
                 "\xEF\xBB\xBFName,Sex,Age,Height,Weight\r\n"
                 "Zo\xC3\xAB,F,11, 140.5 ,.a\r\n"
                 "\r\n"
                 "\" \"\"B\"\", Jr\",,12,,._\r\n"},
        FormCase{"tsv", "new.tsv",
                 "Name\tSex\tAge\tHeight\tWeight\n"
                 "Zo\xC3\xAB\tF\t11\t140.5\t.A\n"
                 " \"B\", Jr\t\t12\t\t._\n"},
        FormCase{"json", "new.json",
                 "[{\"Name\": \"Zo\\u00eb\", \"Sex\": \"F\", \"Age\": 11, \"Height\": 140.5,"
                 " \"Weight\": \".A\"},\n"
                 " {\"name\": \" \\\"B\\\", Jr\", \"Age\": 12, \"Height\": null,"
                 " \"Weight\": \"._\", \"Born\": \"\"}]\n"},
        FormCase{"jsonl", "new.jsonl",
                 "{\"Name\": \"Zo\xC3\xAB\", \"Sex\": \"F\", \"Age\": 11, \"Height\": 140.5,"
                 " \"Weight\": \".A\"}\n"
                 "\n"
                 "{\"Name\": \" \\\"B\\\", Jr\", \"Age\": 12.0, \"Weight\": \"._\"}\n"}),
    [](const ::testing::TestParamInfo<FormCase>& param) { return std::string(param.param.name); });

TEST_F(AddTest, ReadsStandardInputAsCsvUnlessTold) {
  QordsRun csv = runWithInput({"add", "DEMO.CLASS"}, "Name,Age\nAnn,10\n");
  ASSERT_EQ(csv.code, 0) << csv.err;
  EXPECT_EQ(csv.out, "added 1 record to DEMO.CLASS (number 10)\n");
  QordsRun json =
      runWithInput({"add", "DEMO.CLASS", "-", "--input", "jsonl"}, "{\"Name\": \"Bea\"}\n");
  ASSERT_EQ(json.code, 0) << json.err;
  EXPECT_EQ(json.out, "added 1 record to DEMO.CLASS (number 11)\n");
  EXPECT_EQ(tableRecords(root(), "DEMO", "CLASS"),
            sampleWith({"record 'Ann' '' 10 . . . ''", "record 'Bea' '' . . . . ''"}));
}

TEST_F(AddTest, KeepsLineBreaksInsideQuotedFields) {
  QordsRun result = runWithInput({"add", "DEMO.CLASS"}, "Name,Age\n\"Two\nway\",1\n");
  ASSERT_EQ(result.code, 0) << result.err;
  EXPECT_EQ(tableRecords(root(), "DEMO", "CLASS").back(), "record 'Two\nway' '' 1 . . . ''");
}

// --- Texts through the columns' informats ---

TEST_F(AddTest, FormattedValuesGoThroughEachColumnsInformat) {
  // Born reads DATE9., Height F6.; the others have none (BEST, $).
  QordsRun result = runWithInput({"add", "DEMO.CLASS", "--values", "formatted"},
                                 "Name,Age,Height,Born\n"
                                 "Ann,10,141,01JAN1960\n"
                                 "Bea,.C,  ,12mar2014\n");
  ASSERT_EQ(result.code, 0) << result.err;
  EXPECT_EQ(result.out, "added 2 records to DEMO.CLASS (numbers 10 to 11)\n");
  EXPECT_EQ(tableRecords(root(), "DEMO", "CLASS"),
            sampleWith({"record 'Ann' '' 10 141 . 0 ''", "record 'Bea' '' .C . . 19794 ''"}));
}

// --- Blocks ---

class AddBlockTest : public QordsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(AddBlockTest, EveryBlockSizeAddsTheSameRecordsInOrder) {
  std::string input = "Name,Age\n";
  std::vector<std::string> expected;
  for (int i = 1; i <= 7; ++i) {
    input += "P" + std::to_string(i) + "," + std::to_string(i) + "\n";
    expected.push_back("record 'P" + std::to_string(i) + "' '' " + std::to_string(i) +
                       " . . . ''");
  }
  QordsRun result = runWithInput({"add", "DEMO.CLASS", "--block", GetParam()}, input);
  ASSERT_EQ(result.code, 0) << result.err;
  EXPECT_EQ(result.out, "added 7 records to DEMO.CLASS (numbers 10 to 16)\n");
  EXPECT_EQ(tableRecords(root(), "DEMO", "CLASS"), sampleWith(expected));
}

INSTANTIATE_TEST_SUITE_P(Sizes, AddBlockTest, ::testing::Values("1", "3", "7", "1000"));

}  // namespace
}  // namespace qor::test
