// qords read: output forms, values, where reading starts and which way,
// projections and format overrides, missing values, the blocks of a large
// table, and bad options.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <sstream>

#include "host/engine/table_engine.h"
#include "host/formats/formats.h"
#include "host/host.h"
#include "host/storage/sqlite/sqlite_storage.h"
#include "qords/values/value_text.h"
#include "tests/qords/qords_fixture.h"

namespace qor::test {
namespace {

// getline drops the line ends, and a final newline adds no empty entry: "a\nb\n" gives two lines
// and an empty text gives none.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// --- The sample table in every form ---

struct ReadCase {
  // Several cases may name the same file, which states that their options must give the same
  // bytes. In update mode these cases overwrite one another's text, so run the suite again without
  // it to see whether they still agree.
  const char* expected;  // file under tests/qords/expected/
  std::vector<std::string> options;
};

// GoogleTest finds this through the namespace of ReadCase and prints the file's name when a case
// fails, in place of the struct's raw bytes.
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.expected; }

class ReadOutputTest : public QordsTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadOutputTest, WritesTheExpectedRows) {
  std::vector<std::string> arguments = {"read", "DEMO.CLASS"};
  arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
  QordsRun result = run(arguments);
  ASSERT_EQ(result.code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, expectedOutput(GetParam().expected, result.out));
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ReadOutputTest,
    ::testing::Values(
        // Output forms with their default values: formatted texts for the
        // table, CSV and TSV, stored values for JSON.
        ReadCase{"read_class.txt", {}},
        ReadCase{"read_class.csv", {"--output", "csv"}},
        ReadCase{"read_class.tsv", {"--output", "tsv"}},
        ReadCase{"read_class.json", {"--output", "json"}},
        ReadCase{"read_class.jsonl", {"--output", "jsonl"}},
        // The other values.
        ReadCase{"read_class_stored.txt", {"--values", "stored"}},
        ReadCase{"read_class_stored.csv", {"-o", "csv", "--values", "stored"}},
        ReadCase{"read_class_formatted.json", {"-o", "json", "--values", "formatted"}},
        // Missing values as their codes, formatted and stored.
        ReadCase{"read_class_codes.txt", {"--missing", "codes"}},
        ReadCase{"read_class_codes.csv", {"-o", "csv", "--missing", "codes"}},
        ReadCase{"read_class_codes.jsonl", {"-o", "jsonl", "--missing", "codes"}},
        // Blocks of two rows join into the same output as one block.
        ReadCase{"read_class.txt", {"--block", "2"}},
        ReadCase{"read_class.json", {"-o", "json", "--block", "3"}},
        // Extra columns.
        ReadCase{"read_class_numbers.csv", {"-o", "csv", "--with", "numbers"}}));

// Pairs that share a file pin down the defaults: -n 3 starts at the first record as --first does,
// and --backward alone starts at the last as --last --backward does. With -n 0 no row is read, yet
// the output is still compared in full, header or brackets included.
INSTANTIATE_TEST_SUITE_P(
    Positions, ReadOutputTest,
    ::testing::Values(
        ReadCase{"read_class_first3.csv", {"-o", "csv", "-n", "3", "--with", "numbers"}},
        ReadCase{"read_class_first3.csv", {"-o", "csv", "--first", "-n", "3", "--with", "numbers"}},
        ReadCase{"read_class_backward.csv", {"-o", "csv", "--backward", "--with", "numbers"}},
        ReadCase{"read_class_backward.csv",
                 {"-o", "csv", "--last", "--backward", "--with", "numbers"}},
        ReadCase{"read_class_last.csv", {"-o", "csv", "--last", "--with", "numbers"}},
        ReadCase{"read_class_first_backward.csv",
                 {"-o", "csv", "--first", "--backward", "--with", "numbers"}},
        ReadCase{"read_class_from4_n2.csv", {"-o", "csv", "--from", "4", "-n", "2", "--with", "numbers"}},
        ReadCase{"read_class_from4_backward.csv",
                 {"-o", "csv", "--from", "4", "--backward", "--with", "numbers"}},
        ReadCase{"read_class_header.csv", {"-o", "csv", "-n", "0"}},
        ReadCase{"read_class_none.json", {"-o", "json", "-n", "0"}},
        ReadCase{"read_class_none.txt", {"--from", "9"}}));

INSTANTIATE_TEST_SUITE_P(
    Projections, ReadOutputTest,
    ::testing::Values(
        // Names without regard to case, in the order given.
        ReadCase{"read_class_weight_name.txt", {"-c", "weight,NAME"}},
        ReadCase{"read_class_weight_name.txt", {"-c", "Weight", "-c", "name"}},
        ReadCase{"read_class_weight_name_stored.json", {"-o", "json", "-c", "weight,NAME"}},
        // A format override: that column in the format, the others in their own.
        ReadCase{"read_class_height_e10.txt", {"-c", "Name,Height,Born", "--format", "Height=E10."}},
        ReadCase{"read_class_override_all.txt", {"--format", "Born=DATE11.", "--format", "age=F5.1"}},
        // With stored values the overridden column alone comes formatted.
        ReadCase{"read_class_override_stored.json",
                 {"-o", "json", "-c", "Name,Height,Born", "--format", "Born=DATE9."}},
        ReadCase{"read_class_override_codes.csv",
                 {"-o", "csv", "-c", "Name,Weight", "--format", "Weight=F8.3", "--missing", "codes"}}));

// Reading backward from the last record gives the forward rows reversed.
TEST_F(QordsTest, BackwardFromTheLastIsForwardReversed) {
  // CSV starts with a header line and JSON lines do not, so the eight rows make 9 lines in one
  // form and 8 in the other. The header stays in place while the rows after it are reversed.
  for (std::string form : {"csv", "jsonl"}) {
    QordsRun forward = run({"read", "DEMO.CLASS", "-o", form, "--with", "numbers"});
    // Blocks of three cut the eight rows into 3, 3 and 2, so the order is also checked across the
    // edges of blocks.
    QordsRun backward = run({"read", "DEMO.CLASS", "-o", form, "--with", "numbers", "--last",
                             "--backward", "--block", "3"});
    ASSERT_EQ(forward.code, 0) << forward.err;
    ASSERT_EQ(backward.code, 0) << backward.err;
    std::vector<std::string> rows = lines(forward.out);
    std::vector<std::string> reversed = lines(backward.out);
    size_t header = form == "csv" ? 1 : 0;
    ASSERT_EQ(rows.size(), 8 + header);
    ASSERT_EQ(reversed.size(), rows.size());
    std::reverse(reversed.begin() + static_cast<ptrdiff_t>(header), reversed.end());
    EXPECT_EQ(reversed, rows) << form;
  }
}

// Columns are projected by their numbers among the visible columns; a hidden
// column between them moves none of them.
TEST_F(QordsTest, ProjectsTheColumnsNamedAroundAHiddenOne) {
  {
    // The host lives in a scope of its own, so it is destroyed before the commands below open the
    // same root.
    host::Host host(std::make_unique<host::SqliteStorage>(root()));
    host::TableSpec spec;
    spec.library = "DEMO";
    spec.member = "HIDING";
    // Among the visible columns A, B and C have the numbers 1, 2 and 3, while among all four B is
    // third and C fourth. Mixing the two ways of counting would read the wrong column for B and C.
    spec.columns = {host::ColumnSpec{.name = "A", .format = "F", .formatWidth = 4},
                    host::ColumnSpec{.name = "Secret", .type = kCharacterColumn, .length = 6,
                                     .hidden = true},
                    host::ColumnSpec{.name = "B", .format = "F", .formatWidth = 4},
                    host::ColumnSpec{.name = "C", .type = kCharacterColumn, .length = 3}};
    host::Table& table = host.engine().createTable(spec);
    // A record gives a value for the hidden column too, in the order of the specification.
    host.engine().appendRecord(table, {1.0, std::string("hush"), 2.0, std::string("c")});
  }
  // Both kinds of values must give the same text here, since 1 and 2 are whole numbers. An
  // override formats its column in either case, so B=F5.1 gives 2.0 even when stored values are
  // asked for.
  for (std::string values : {"formatted", "stored"}) {
    QordsRun all = run({"read", "DEMO.HIDING", "-o", "csv", "--values", values});
    EXPECT_EQ(all.out, "A,B,C\n1,2,c\n") << all.err;
    QordsRun some = run({"read", "DEMO.HIDING", "-o", "csv", "--values", values, "-c", "C,B"});
    EXPECT_EQ(some.out, "C,B\nc,2\n") << some.err;
    QordsRun formatted = run({"read", "DEMO.HIDING", "-o", "csv", "--values", values, "-c",
                              "B,C", "--format", "B=F5.1"});
    EXPECT_EQ(formatted.out, "B,C\n2.0,c\n") << formatted.err;
  }
}

// The bookmarks column holds each record's bookmark as the host makes it (a
// stamp of the table's, which differs from table to table, follows the
// record number).
TEST_F(QordsTest, BookmarksAreTheHostsInHex) {
  QordsRun result = run({"read", "DEMO.CLASS", "-o", "csv", "--with", "bookmarks", "-c", "Name",
                         "--backward", "--block", "3"});
  ASSERT_EQ(result.code, 0) << result.err;
  std::vector<std::string> rows = lines(result.out);
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_EQ(rows[0], "_bookmark,Name");
  // The host is opened after the command has ended and makes the bookmarks afresh, so the
  // comparison relies on a record's bookmark being the same from one opening of the table to the
  // next.
  host::Host host(std::make_unique<host::SqliteStorage>(root()));
  host::Table& table = *host.engine().findTable("DEMO", "CLASS");
  const char* names[] = {"Alfred", "Alice", "Barbara", "Carol", "Henry", "James", "Jane", "O'Neill"};
  for (int number = 1; number <= 8; ++number) {
    std::string hex;
    // Two lower-case digits a byte, with leading zeros kept: 10 becomes 0a. The buffer's third
    // character holds the terminating null.
    for (uint8_t byte : table.bookmark(number)) {
      char two[3];
      std::snprintf(two, sizeof two, "%02x", byte);
      hex += two;
    }
    // The rows run backward below the header, so record 8 is in row 1 and record 1 in row 8, which
    // is 9 - number. The names are in record order and count from 0.
    EXPECT_EQ(rows[9 - number], hex + "," + names[number - 1]);
  }
}

// --- Starting at a record number ---

// The sample table with record 3 deleted: numbers 1, 2, 4 to 8 are live,
// 3 and 9 deleted.
class ReadFromTest : public QordsTest {
 protected:
  // The base constructor has loaded the sample by now. Deleting a record leaves a gap and the
  // later ones keep their numbers, which the expected lists below rely on.
  ReadFromTest() {
    host::Host host(std::make_unique<host::SqliteStorage>(root()));
    host.engine().deleteRecord(*host.engine().findTable("DEMO", "CLASS"), 3);
  }

  // The record numbers a read gives.
  std::vector<int> numbersRead(std::vector<std::string> options) {
    std::vector<std::string> arguments = {"read", "DEMO.CLASS", "-o", "csv", "-c", "Name",
                                          "--with", "numbers"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    QordsRun result = run(arguments);
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    std::vector<int> numbers;
    std::vector<std::string> rows = lines(result.out);
    // Row 0 is the header. The record number is the first field and stoi stops at the comma, so a
    // row that starts with "4," gives 4.
    for (size_t i = 1; i < rows.size(); ++i) numbers.push_back(std::stoi(rows[i]));
    return numbers;
  }
};

struct FromCase {
  std::vector<std::string> options;
  std::vector<int> numbers;
};

void PrintTo(const FromCase& c, std::ostream* out) {
  for (const std::string& option : c.options) *out << option << ' ';
}

class ReadFromCaseTest : public ReadFromTest, public ::testing::WithParamInterface<FromCase> {};

TEST_P(ReadFromCaseTest, StartsAtTheRecordNumberGiven) {
  EXPECT_EQ(numbersRead(GetParam().options), GetParam().numbers);
}

// Numbers 9 and 10 differ although neither is live: 9 belongs to a deleted record, so reading
// backward from it finds 8 and 7, while 10 lies beyond the last record and gives nothing either
// way. Likewise 3 leads to 4 going forward and to 2 going backward.
INSTANTIATE_TEST_SUITE_P(
    Numbers, ReadFromCaseTest,
    ::testing::Values(
        FromCase{{"--from", "1"}, {1, 2, 4, 5, 6, 7, 8}},
        FromCase{{"--from", "5", "-n", "2"}, {5, 6}},
        FromCase{{"--from", "5", "--backward"}, {5, 4, 2, 1}},
        // A deleted record: the next live one in the direction read.
        FromCase{{"--from", "3"}, {4, 5, 6, 7, 8}},
        FromCase{{"--from", "3", "--backward"}, {2, 1}},
        FromCase{{"--from", "9"}, {}},
        FromCase{{"--from", "9", "--backward", "-n", "2"}, {8, 7}},
        // Beyond the last record there is nothing to read, in either direction.
        FromCase{{"--from", "10"}, {}},
        FromCase{{"--from", "1000000"}, {}},
        FromCase{{"--from", "10", "--backward"}, {}},
        // Small blocks go on past the deleted record.
        FromCase{{"--from", "2", "--block", "1"}, {2, 4, 5, 6, 7, 8}}));

// --- A large table ---

constexpr int kLargeRows = 100000;

// A table of 100,000 records, N = 1 to 100,000 and a text naming it, with
// every 1000th record deleted.
class LargeTableTest : public QordsTest {
 protected:
  // This is in SetUp and not in a constructor because the ASSERT macros return from the function,
  // which a constructor does not allow. The host is destroyed at the end, before a test runs its
  // command.
  void SetUp() override {
    host::Host host(std::make_unique<host::SqliteStorage>(root()));
    host::TableSpec spec;
    spec.library = "BIG";
    spec.member = "ROWS";
    spec.columns = {host::ColumnSpec{.name = "N"},
                    host::ColumnSpec{.name = "T", .type = kCharacterColumn, .length = 12},
                    host::ColumnSpec{.name = "M"}};
    host::Table& table = host.engine().createTable(spec);
    // One unit of writing for the lot, as one call of a DataSet would be.
    ASSERT_TRUE(host.engine().storage().beginCall().ok());
    for (int i = 1; i <= kLargeRows; ++i) {
      // Every seventh record has a missing value with a letter of its own: 7 gives H and 14 gives
      // O. The remainder by 26 keeps the letter within A to Z. The others hold quarters, such as
      // -0.25 for record 1, which a double stores exactly.
      double m = i % 7 == 0 ? host::missingValue(static_cast<char>('A' + i % 26)) : -i / 4.0;
      host.engine().appendRecord(table, {double(i), "row " + std::to_string(i), m});
    }
    // Deleted after all are appended, so that N stays equal to the record number. This takes out
    // 100 records and leaves 99,900.
    for (int i = 1000; i <= kLargeRows; i += 1000) host.engine().deleteRecord(table, i);
    ASSERT_TRUE(host.engine().storage().endCall().ok());
  }
  // Must agree with the deletions in SetUp, as the tests use it to work out which rows to expect.
  static bool live(int i) { return i % 1000 != 0; }
};

TEST_F(LargeTableTest, BlocksGiveEveryLiveRowOnceInOrder) {
  // The gaps come at every 1000th record, and a block of 777 does not keep step with them, so they
  // fall at changing places within the blocks.
  for (std::string block : {"1000", "777"}) {
    QordsRun result = run({"read", "BIG.ROWS", "-o", "csv", "--values", "stored", "--missing",
                           "codes", "--block", block});
    ASSERT_EQ(result.code, 0) << result.err;
    std::vector<std::string> rows = lines(result.out);
    ASSERT_EQ(rows.front(), "N,T,M");
    // Index 0 is the header. The index moves on for live records alone, so a row lost, repeated or
    // out of order shows as a mismatch at the record where it happens.
    size_t at = 1;
    for (int i = 1; i <= kLargeRows; ++i) {
      if (!live(i)) continue;
      // Checked before rows[at] is read, because an output that is too short would otherwise be
      // indexed past its end.
      ASSERT_LT(at, rows.size()) << "block " << block << ": rows end before " << i;
      std::string m = i % 7 == 0 ? std::string(".") + static_cast<char>('A' + i % 26)
                                 : qords::numberText(-i / 4.0);
      // ASSERT stops at the first wrong row; EXPECT could report tens of thousands of them after a
      // single shift.
      ASSERT_EQ(rows[at], std::to_string(i) + ",row " + std::to_string(i) + "," + m)
          << "block " << block;
      ++at;
    }
    // After the last live record the index must equal the number of lines; a smaller one means
    // there are rows left over.
    EXPECT_EQ(at, rows.size()) << "block " << block << ": rows after the last";
  }
}

TEST_F(LargeTableTest, JsonParsesAndHoldsEveryRow) {
  QordsRun result = run({"read", "BIG.ROWS", "-o", "json", "--block", "4096"});
  ASSERT_EQ(result.code, 0) << result.err;
  // The rows of many blocks have to form one array. A comma missing or doubled where two blocks
  // meet makes parse throw and the test fail.
  nlohmann::json rows = nlohmann::json::parse(result.out);
  ASSERT_TRUE(rows.is_array());
  // 100,000 less the 100 deleted records, so 99,900 rows.
  ASSERT_EQ(rows.size(), size_t{kLargeRows - kLargeRows / 1000});
  size_t at = 0;
  for (int i = 1; i <= kLargeRows; ++i) {
    if (!live(i)) continue;
    const nlohmann::json& row = rows[at++];
    ASSERT_EQ(row.size(), 3u);
    ASSERT_EQ(row["N"], i);
    ASSERT_EQ(row["T"], "row " + std::to_string(i));
    if (i % 7 == 0) {
      // Without --missing codes the letter is not written: a missing number is null in JSON,
      // whichever letter it has.
      ASSERT_TRUE(row["M"].is_null()) << i;
    } else {
      // Compared exactly and without a tolerance, since quarters have an exact binary form and
      // must survive being written and parsed.
      ASSERT_EQ(row["M"].get<double>(), -i / 4.0);
    }
  }
}

// --- Bad options ---

struct BadRead {
  std::vector<std::string> options;
  // The whole message between "qords: error: " and the line end. It is compared for equality, so a
  // second line or a usage text on standard error would fail the case.
  const char* message;
};

void PrintTo(const BadRead& c, std::ostream* out) {
  for (const std::string& option : c.options) *out << option << ' ';
}

class ReadRefusalTest : public QordsTest, public ::testing::WithParamInterface<BadRead> {};

TEST_P(ReadRefusalTest, IsAUsageErrorOfOneLine) {
  std::vector<std::string> arguments = {"read", "DEMO.CLASS"};
  arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
  QordsRun result = run(arguments);
  EXPECT_EQ(result.code, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, std::string("qords: error: ") + GetParam().message + "\n");
  // The table is as it was.
  QordsRun after = run({"read", "DEMO.CLASS"});
  // Reads with the default options and compares with the same file as the first case of Forms, so
  // a change to that output shows here as well.
  EXPECT_EQ(after.out, expectedOutput("read_class.txt", after.out));
}

// In "Name,name" the repeat is found without regard to case and is reported as it was typed the
// second time. Pupil gets the same message as a name that does not exist, so the output does not
// tell that there is a hidden column.
INSTANTIATE_TEST_SUITE_P(
    Options, ReadRefusalTest,
    ::testing::Values(
        BadRead{{"-c", "Name,Nope"}, "unknown column 'Nope' in DEMO.CLASS"},
        // A hidden column cannot be read.
        BadRead{{"-c", "Pupil"}, "unknown column 'Pupil' in DEMO.CLASS"},
        BadRead{{"-c", "Name,name"}, "column 'name' is named twice"},
        BadRead{{"--format", "Nope=F8."}, "unknown column 'Nope' in DEMO.CLASS"},
        BadRead{{"--format", "Height=E1x"}, "--format: 'E1x' is not a format (e.g. F8.2, $12.)"},
        BadRead{{"--format", "Height"}, "--format: 'Height' is not COLUMN=FORMAT"},
        BadRead{{"-c", "Name", "--format", "Height=F8."},
                "--format names column 'Height', which is not read"},
        BadRead{{"--from", "0"}, "--from: Value 0 not in range 1 to 2147483647"},
        BadRead{{"--limit", "-1"}, "--limit: Value -1 not in range 0 to 9223372036854775807"},
        BadRead{{"--block", "0"}, "--block: Value 0 not in range 1 to 1000000"},
        BadRead{{"--first", "--last"}, "--first excludes --last"},
        BadRead{{"--values", "raw"}, "--values: raw not in {formatted,stored}"},
        BadRead{{"-o", "xml"}, "--output: xml not in {table,csv,tsv,json,jsonl}"}));

// A format the host does not know is the DataSet's to refuse.
TEST_F(QordsTest, ReadInAFormatTheHostDoesNotKnowIsRefused) {
  // YYMMDD10. is well formed, so it passes the check that turns down E1x. The refusal comes when
  // the table is read, hence code 2 and not the usage errors' 1.
  QordsRun result = run({"read", "DEMO.CLASS", "--format", "Born=YYMMDD10."});
  EXPECT_EQ(result.code, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "qords: error: DEMO.CLASS: The call failed with status 0x8001F8C6.\n");
}

TEST_F(QordsTest, ReadOfATableThatIsNotThereIsRefused) {
  // The command line itself is correct, so this too ends with code 2, and standard output stays
  // empty without even a header.
  QordsRun result = run({"read", "DEMO.NOPE"});
  EXPECT_EQ(result.code, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "qords: error: cannot open DEMO.NOPE: no such table\n");
}

}  // namespace
}  // namespace qor::test
