// qords delete: records by number and range are deleted (they keep their
// numbers); a record another DataSet holds is reported with its status while
// the others go.
#include "host/host.h"
#include "host/storage/sqlite/sqlite_storage.h"
#include "host/table_files/table_file.h"
#include "qords/client/session.h"
#include "tests/qords/program_run.h"
#include "tests/qords/qords_fixture.h"
#include "tests/qords/table_contents.h"

namespace qor::test {
namespace {

// Which of the sample's records 1 to 9 are live after a command.
std::vector<bool> liveRecords(const std::string& root) {
  // tableRecords gives one line for each record in number order, "record ..." when live and
  // "deleted ..." when not. Place i of the result therefore stands for record i + 1.
  std::vector<bool> live;
  for (const std::string& line : tableRecords(root, "DEMO", "CLASS")) {
    live.push_back(line.starts_with("record "));
  }
  return live;
}

// The values of the sample's records 1 to 9, deleted or not.
std::vector<std::string> recordValues(const std::string& root) {
  std::vector<std::string> values;
  for (const std::string& line : tableRecords(root, "DEMO", "CLASS")) {
    // Cuts off the word before the first blank, so "record 2" and "deleted 2" both give "2" and a
    // change of state alone does not make two lists differ.
    values.push_back(line.substr(line.find(' ') + 1));
  }
  return values;
}

// records is appended to the command as it stands, so it may hold ranges and options as well as
// numbers. live has one place for each of the nine stored records; the last is false in each case
// because the sample already holds record 9 as deleted.
struct DeleteCase {
  std::vector<std::string> records;
  const char* out;
  std::vector<bool> live;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the case when a test
// fails.
void PrintTo(const DeleteCase& c, std::ostream* out) {
  for (const std::string& record : c.records) *out << record << ' ';
}

class DeleteTest : public QordsTest, public ::testing::WithParamInterface<DeleteCase> {};
using DeleteRecordsTest = QordsTest;

// Checks the report and the stored table separately. The report follows the order of the
// arguments: "6", "5-6" gives "numbers 6, 5", the second 6 adding nothing to the count of 2.
TEST_P(DeleteTest, DeletesTheNamedRecordsOnly) {
  std::vector<std::string> arguments = {"delete", "DEMO.CLASS"};
  arguments.insert(arguments.end(), GetParam().records.begin(), GetParam().records.end());
  QordsRun result = run(arguments);
  ASSERT_EQ(result.code, 0) << result.err;
  EXPECT_EQ(result.out, GetParam().out);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(liveRecords(root()), GetParam().live);
}

// A deleted record still takes up its place: with nine stored before and after, the next one added
// is number 10, not 2 or 9.
TEST_F(DeleteRecordsTest, DeletedRecordsKeepTheirNumbersAndValues) {
  std::vector<std::string> before = recordValues(root());
  ASSERT_EQ(run({"delete", "DEMO.CLASS", "2"}).code, 0);
  EXPECT_EQ(recordValues(root()), before);
  // The next record added takes a new number.
  QordsRun added = runWithInput({"add", "DEMO.CLASS"}, "Name\nNew\n");
  EXPECT_EQ(added.out, "added 1 record to DEMO.CLASS (number 10)\n");
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, DeleteTest,
    ::testing::Values(
        DeleteCase{{"1"}, "deleted 1 record of DEMO.CLASS (number 1)\n",
                   {false, true, true, true, true, true, true, true, false}},
        DeleteCase{{"2-4", "8"}, "deleted 4 records of DEMO.CLASS (numbers 2 to 4, 8)\n",
                   {true, false, false, false, true, true, true, false, false}},
        // A number named twice is deleted once.
        DeleteCase{{"6", "5-6"}, "deleted 2 records of DEMO.CLASS (numbers 6, 5)\n",
                   {true, true, true, true, false, false, true, true, false}},
        DeleteCase{{"1-8", "--block", "3"}, "deleted 8 records of DEMO.CLASS (numbers 1 to 8)\n",
                   {false, false, false, false, false, false, false, false, false}}));

TEST_F(DeleteRecordsTest, ATableNotPositionedByNumberFindsItsRecordsByReading) {
  {
    // The block destroys this host and its storage before the program is run on the same root.
    host::Host host(std::make_unique<host::SqliteStorage>(root()));
    host::loadTable(host.engine(),
                    "QTAB 1\ntable library=SEQ member=T sequential countunknown\n"
                    "column name=v type=num\nrecord 1\ndeleted 2\nrecord 3\nrecord 4\n");
  }
  QordsRun result = run({"delete", "SEQ.T", "4", "1"});
  ASSERT_EQ(result.code, 0) << result.err;
  // The numbers come in the order they were asked for, 4 before 1, although record 1 stands first
  // in the table.
  EXPECT_EQ(result.out, "deleted 2 records of SEQ.T (numbers 4, 1)\n");
  EXPECT_EQ(tableRecords(root(), "SEQ", "T"),
            (std::vector<std::string>{"deleted 1", "deleted 2", "record 3", "deleted 4"}));
  // Record 2 has been deleted since the table was loaded, so naming it is an error with exit code
  // 2, even though record 3 beside it is live.
  QordsRun again = run({"delete", "SEQ.T", "3", "2"});
  EXPECT_EQ(again.code, 2);
  EXPECT_EQ(again.err, "qords: error: SEQ.T has no live record 2\n");
}

TEST_F(DeleteRecordsTest, ARecordAnotherDataSetHoldsStaysAndIsReported) {
  // Declared outside the block so that the result can be checked after the session that held the
  // lock has gone.
  QordsRun result;
  {
    qords::SessionOptions options;
    options.storage.root = root();
    qords::Session session(options);
    qords::OpenOptions open;
    open.update = true;
    open.updateNeedsLock = true;
    auto holder = session.open({"DEMO", "CLASS"}, open);
    // The program must run between this lock and the close below; otherwise record 3 would be free
    // and would be deleted with 2 and 4.
    holder->lock(*holder->bookmarkOf(3));
    result = runProgram(root(), {"delete", "DEMO.CLASS", "2-4"});
    holder->close();
  }
  // A partial success writes to both streams: the deleted numbers to standard output, the refused
  // record to standard error, with exit code 2. The range 2-4 is reported as "2, 4" because 3
  // stayed.
  EXPECT_EQ(result.code, 2);
  EXPECT_EQ(result.out, "deleted 2 records of DEMO.CLASS (numbers 2, 4)\n");
  EXPECT_EQ(result.err,
            "qords: error: DEMO.CLASS: 1 record not deleted: record 3 is locked by another "
            "DataSet\n");
  EXPECT_EQ(liveRecords(root()),
            (std::vector<bool>{true, false, true, false, true, true, true, true, false}));
}

}  // namespace
}  // namespace qor::test
