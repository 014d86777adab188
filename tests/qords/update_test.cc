// qords update: only the named columns of the named records change, from
// --set or from a file with a _record column; values as stored values or
// through informats; a record another DataSet holds is refused.
#include "host/host.h"
#include "host/storage/sqlite/sqlite_storage.h"
#include "host/table_files/table_file.h"
#include "qords/client/session.h"
#include "tests/qords/program_run.h"
#include "tests/qords/qords_fixture.h"
#include "tests/qords/table_contents.h"

namespace qor::test {
namespace {

using UpdateTest = QordsTest;

// The sample's records with some replaced: record number, its new line.
std::vector<std::string> sampleChanged(const std::vector<std::pair<int, std::string>>& changes) {
  // These lines must match what the fixture stores in DEMO.CLASS before each test. Record 9 is
  // there as a deleted one, so a command that revives or drops it is noticed too.
  std::vector<std::string> records = {"record 'Alfred' 'M' 14 175.3 62.6 18335 'P001'",
                                      "record 'Alice' 'F' 13 156.5 44.2 18810 'P002'",
                                      "record 'Barbara' 'F' 13 . 49.9 18589 'P003'",
                                      "record 'Carol' 'F' 14 158.8 .R 18267 'P004'",
                                      "record 'Henry' 'M' 14 160.6 51.3 18261 'P005'",
                                      "record 'James' 'M' 12 .A .A 19162 'P006'",
                                      "record 'Jane' 'F' 12 151.3 38.1 . 'P007'",
                                      "record 'O''Neill' 'M' 15 171 70.4 17937 'P008'",
                                      "deleted 'Ronald' 'M' 15 170.2 59 18180 'P009'"};
  // Record numbers are 1-based and the vector is 0-based: a change for record 2 replaces
  // records[1]. Numbers must lie between 1 and 9, since the index is not checked.
  for (const auto& [number, line] : changes) records[static_cast<size_t>(number - 1)] = line;
  return records;
}

// --- --set ---

struct SetCase {
  // One run of the command: `arguments` follow "update DEMO.CLASS", `out` is the exact standard
  // output, and `changes` goes to sampleChanged to build the expected table.
  const char* name;
  std::vector<std::string> arguments;
  const char* out;
  std::vector<std::pair<int, std::string>> changes;
};

// GoogleTest finds this overload by argument type and prints the case's name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const SetCase& c, std::ostream* out) { *out << c.name; }

class UpdateSetTest : public QordsTest, public ::testing::WithParamInterface<SetCase> {};

// Compares all nine records with the sample, not just the named ones, so a change that spills into
// another column or record fails the test as well.
TEST_P(UpdateSetTest, ChangesOnlyTheNamedColumnsOfTheNamedRecords) {
  std::vector<std::string> arguments = {"update", "DEMO.CLASS"};
  arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
  QordsRun result = run(arguments);
  // Stops here when the command fails and shows its error text, since the later comparisons would
  // say little about the cause.
  ASSERT_EQ(result.code, 0) << result.err;
  EXPECT_EQ(result.out, GetParam().out);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(tableRecords(root(), "DEMO", "CLASS"), sampleChanged(GetParam().changes));
}

// The cases cover how records and values are written. "1-2" with "7" makes three records, and
// "weight" finds the column Weight. The leading blanks of "  Pat" are kept. An empty value becomes
// "." in a number and '' in a text. Through informats 01jan1960 is stored as 0, the day from which
// dates are counted. GoogleTest needs the names to be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateSetTest,
    ::testing::Values(
        SetCase{"one_number",
                {"2", "--set", "Height=157"},
                "updated 1 record of DEMO.CLASS (number 2)\n",
                {{2, "record 'Alice' 'F' 13 157 44.2 18810 'P002'"}}},
        SetCase{"ranges_and_several_columns",
                {"1-2", "7", "--set", "weight=.Z", "Sex=X", "--set", "Name=  Pat"},
                "updated 3 records of DEMO.CLASS (numbers 1 to 2, 7)\n",
                {{1, "record '  Pat' 'X' 14 175.3 .Z 18335 'P001'"},
                 {2, "record '  Pat' 'X' 13 156.5 .Z 18810 'P002'"},
                 {7, "record '  Pat' 'X' 12 151.3 .Z . 'P007'"}}},
        SetCase{"missing_codes_and_blanks",
                {"3", "--set", "Age=._", "Height=", "Name="},
                "updated 1 record of DEMO.CLASS (number 3)\n",
                {{3, "record '' 'F' ._ . 49.9 18589 'P003'"}}},
        SetCase{"through_informats",
                {"8", "--values", "formatted", "--set", "Born=01jan1960", "Height=180"},
                "updated 1 record of DEMO.CLASS (number 8)\n",
                {{8, "record 'O''Neill' 'M' 15 180 70.4 0 'P008'"}}}),
    [](const ::testing::TestParamInfo<SetCase>& param) { return std::string(param.param.name); });

// Uses a table declared sequential with a deleted record in the middle. Record 2 still counts, so
// number 3 must reach the record holding 3 and turn it into 30; an update that counted live
// records alone would find no third one.
TEST_F(UpdateTest, ATableNotPositionedByNumberFindsItsRecordsByReading) {
  {
    // The inner block ends this host before the command runs, so the command starts from what was
    // stored under the root and not from a table still open here.
    host::Host host(std::make_unique<host::SqliteStorage>(root()));
    host::loadTable(host.engine(),
                    "QTAB 1\ntable library=SEQ member=T sequential\n"
                    "column name=v type=num\nrecord 1\ndeleted 2\nrecord 3\n");
  }
  QordsRun result = run({"update", "SEQ.T", "3", "--set", "v=30"});
  ASSERT_EQ(result.code, 0) << result.err;
  EXPECT_EQ(result.out, "updated 1 record of SEQ.T (number 3)\n");
  EXPECT_EQ(tableRecords(root(), "SEQ", "T"),
            (std::vector<std::string>{"record 1", "deleted 2", "record 30"}));
}

// --- A file of changes ---

struct FileCase {
  // One file of changes: `file` is the name it is written under, `text` its content, and `options`
  // what the command line needs beyond --input. The expected result is the same for every case, so
  // it is not a field.
  const char* name;
  const char* file;
  std::string text;
  std::vector<std::string> options;
};

void PrintTo(const FileCase& c, std::ostream* out) { *out << c.name; }

class UpdateFileTest : public QordsTest, public ::testing::WithParamInterface<FileCase> {};

// Record 4 gets a height, record 6 a weight and a name; what a row does not
// name stays.
const std::vector<std::pair<int, std::string>> kFileChanges = {
    {4, "record 'Carol' 'F' 14 159.5 .R 18267 'P004'"},
    {6, "record 'Jim' 'M' 12 .A 40 19162 'P006'"}};

// Every form has to lead to the same message and the same table, so the forms are checked against
// each other as well as against the sample.
TEST_P(UpdateFileTest, RewritesEachRowsRecordWithTheColumnsItNames) {
  const FileCase& c = GetParam();
  // The file has to exist before the command line names it; both places build the path with
  // file(), so they agree.
  writeText(file(c.file), c.text);
  std::vector<std::string> arguments = {"update", "DEMO.CLASS", "--input", file(c.file)};
  arguments.insert(arguments.end(), c.options.begin(), c.options.end());
  QordsRun result = run(arguments);
  ASSERT_EQ(result.code, 0) << result.err;
  EXPECT_EQ(result.out, "updated 2 records of DEMO.CLASS (numbers 4, 6)\n");
  EXPECT_EQ(tableRecords(root(), "DEMO", "CLASS"), sampleChanged(kFileChanges));
}

// The JSON case mixes what a reader has to tolerate: rows naming different columns, keys in
// another order, "_RECORD" in capitals and the record number as the text "6". The third case gives
// the file a .txt name and states its form with --form, and its numbers are texts read through
// informats.
INSTANTIATE_TEST_SUITE_P(
    Forms, UpdateFileTest,
    ::testing::Values(
        // A CSV row names every column of the header: the unchanged ones
        // carry their stored values.
        FileCase{"csv", "changes.csv",
                 "_record,Name,Height,Weight\n4,Carol,159.5,.R\n6,Jim,.A,40\n", {}},
        FileCase{"json", "changes.json",
                 "[{\"_record\": 4, \"Height\": 159.5},\n"
                 " {\"Weight\": 40, \"_RECORD\": \"6\", \"Name\": \"Jim\"}]",
                 {}},
        FileCase{"jsonl_formatted", "changes.txt",
                 "{\"_record\": 4, \"Height\": \"159.5\"}\n"
                 "{\"_record\": 6, \"Weight\": \"40\", \"Name\": \"Jim\"}\n",
                 {"--form", "jsonl", "--values", "formatted"}}),
    [](const ::testing::TestParamInfo<FileCase>& param) { return std::string(param.param.name); });

// --- Record locks ---

class UpdateLockTest : public QordsTest {
 protected:
  // A DataSet of the test's own holds the record lock of record `number`
  // while `body` runs; the command runs in a process of its own, since
  // locks are held between processes.
  template <typename Body>
  void whileLocked(int32_t number, Body body) {
    // The session works on the same root as the command, so both meet at the same stored table and
    // its locks.
    qords::SessionOptions options;
    options.storage.root = root();
    qords::Session session(options);
    qords::OpenOptions open;
    open.update = true;
    // Asks for locking along with update access, which the explicit lock() below relies on.
    open.updateNeedsLock = true;
    auto holder = session.open({"DEMO", "CLASS"}, open);
    std::optional<std::vector<uint8_t>> bookmark = holder->bookmarkOf(number);
    // A failed assertion leaves this function before `body` runs. The caller goes on with its
    // result unset, and its own checks then fail too.
    ASSERT_TRUE(bookmark);
    holder->lock(*bookmark);
    body();
    // Closing releases the record before the caller reads the table back, so each test compares
    // the contents with no holder left.
    holder->close();
  }
};

// The command names just the locked record, so nothing at all may change: the message says that no
// record was updated, and the table must equal the untouched sample.
TEST_F(UpdateLockTest, ARecordAnotherDataSetHoldsIsRefusedAndKeepsItsValues) {
  QordsRun result;
  whileLocked(3, [&] {
    // runProgram starts the separate process that whileLocked calls for; the other tests use
    // run().
    result = runProgram(root(), {"update", "DEMO.CLASS", "3", "--set", "Age=99"});
  });
  EXPECT_EQ(result.code, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "qords: error: DEMO.CLASS: record 3 is locked by another DataSet; no record was updated\n");
  EXPECT_EQ(tableRecords(root(), "DEMO", "CLASS"), sampleChanged({}));
}

// Records are updated in order until the lock stops the command. Of 2 to 6, records 2, 3 and 4 get
// Age 1, record 5 is refused, and record 6 is not reached although it is free. The earlier updates
// stay in place, and the message has to name them.
TEST_F(UpdateLockTest, RecordsBeforeTheLockedOneAreUpdatedAndNamed) {
  QordsRun result;
  whileLocked(5, [&] {
    result = runProgram(root(), {"update", "DEMO.CLASS", "2-6", "--set", "Age=1"});
  });
  EXPECT_EQ(result.code, 2);
  EXPECT_EQ(result.err,
            "qords: error: DEMO.CLASS: record 5 is locked by another DataSet; updated before it: "
            "numbers 2 to 4\n");
  EXPECT_EQ(tableRecords(root(), "DEMO", "CLASS"),
            sampleChanged({{2, "record 'Alice' 'F' 1 156.5 44.2 18810 'P002'"},
                           {3, "record 'Barbara' 'F' 1 . 49.9 18589 'P003'"},
                           {4, "record 'Carol' 'F' 1 158.8 .R 18267 'P004'"}}));
}

// The empty body makes whileLocked take the lock and give it back at once. The update of the same
// record must then succeed, which shows that the refusals in the other tests come from the lock
// and not from the record.
TEST_F(UpdateLockTest, TheLockIsGoneOnceTheHolderCloses) {
  whileLocked(3, [] {});
  QordsRun result = run({"update", "DEMO.CLASS", "3", "--set", "Age=99"});
  ASSERT_EQ(result.code, 0) << result.err;
  EXPECT_EQ(tableRecords(root(), "DEMO", "CLASS"),
            sampleChanged({{3, "record 'Barbara' 'F' 99 . 49.9 18589 'P003'"}}));
}

}  // namespace
}  // namespace qor::test
