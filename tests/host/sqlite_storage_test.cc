// The SQLite storage beyond what every backend does: library files and their
// names, what the sqlite3 shell sees, several connections and processes on
// one file, failures of the disk and of memory, and damaged files.
#include "host/storage/sqlite/sqlite_storage.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#ifdef __linux__
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "host/formats/formats.h"
#include "host/storage/engine_codes.h"
#include "host/storage/record_image.h"
#include "tests/support/sqlite_allocation_failures.h"
#include "tests/support/storage_backends.h"
#include "tests/support/storage_checks.h"

namespace qor::test {
namespace {

namespace fs = std::filesystem;
using host::ColumnSpec;
using host::HandleLocks;
using host::SqliteOptions;
using host::SqliteStorage;
using host::Status;
using host::StorageCursor;
using host::TableSpec;
using host::TableStorage;

// Rows of a query through a connection of the test's own, as a second
// process would read the file: columns joined by '|', NULL as "NULL".
std::vector<std::string> query(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  std::vector<std::string> rows;
  // A failed open normally still gives a handle, which holds the message and has to be closed like
  // a good one.
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << file << ": " << sqlite3_errmsg(db);
    sqlite3_close(db);
    return rows;
  }
  // Waits up to five seconds for a lock held by another connection instead of failing at once with
  // SQLITE_BUSY.
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
  // rc carries both the prepare result and the step result. It is put back to SQLITE_OK after a
  // row so that the loop steps again, and it ends as SQLITE_DONE only when the rows ran out
  // normally. A failed prepare skips the loop and is reported by the check after it.
  while (rc == SQLITE_OK && (rc = sqlite3_step(statement)) == SQLITE_ROW) {
    rc = SQLITE_OK;
    std::string row;
    for (int c = 0; c < sqlite3_column_count(statement); ++c) {
      if (c > 0) row += "|";
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
      // The length is asked for after the text, so it counts the bytes of the converted value, and
      // a text with a zero byte inside is kept whole.
      row += text != nullptr ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(statement, c)))
                             : "NULL";
    }
    rows.push_back(row);
  }
  EXPECT_EQ(rc, SQLITE_DONE) << sql << ": " << sqlite3_errmsg(db);
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return rows;
}

void execute(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  // Unlike query(), this makes the file when it is missing, so a test can set up an SQLite file
  // that the storage did not write.
  ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
  sqlite3_busy_timeout(db, 5000);
  char* message = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
      << sql << ": " << (message != nullptr ? message : "");
  sqlite3_free(message);
  sqlite3_close(db);
}

#ifdef __linux__
// A child process running `body`, whose exit code tells how it went.
pid_t forkChild(const std::function<int()>& body) {
  // Output still in the stdio buffers would be copied into the child and could be written twice.
  std::fflush(nullptr);
  pid_t pid = fork();
  // _exit keeps the child from returning into the test framework and from running exit handlers
  // inherited from the parent. Objects local to body are still destroyed when body returns.
  if (pid == 0) _exit(body());
  return pid;
}

// A child ended by a signal gives 128 plus the signal's number, as shells do: SIGKILL, 9, gives
// 137. That keeps it apart from the small codes the bodies return.
int waitExit(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
#endif  // __linux__

// Keeps the library files of one test under a temporary root. Calling open() twice gives two
// independent storages over the same files, which is how tests within one process let connections
// block and overtake each other.
class SqliteStorageTest : public ::testing::Test {
 protected:
  std::string root() const { return root_.path(); }
  std::string file(const std::string& library = "lib1") const {
    return (fs::path(root()) / (library + ".sqlite")).string();
  }
  // A short timeout lets a test watch a writer give up without waiting out the default five
  // seconds.
  std::unique_ptr<SqliteStorage> open(int busyTimeout = 5000) {
    SqliteOptions options;
    options.root = root();
    options.busyTimeoutMilliseconds = busyTimeout;
    return std::make_unique<SqliteStorage>(options);
  }
  // Records a failure but still returns, because a function with a result cannot use ASSERT; the
  // pointer may then be null.
  static std::shared_ptr<TableStorage> create(host::Storage& storage, const TableSpec& spec) {
    std::shared_ptr<TableStorage> table;
    EXPECT_TRUE(isOk(storage.create(spec, &table))) << spec.member;
    return table;
  }
  // A table that does not exist is no failure: the status is ok and the pointer null, and tests
  // rely on that to show that a table is gone.
  static std::shared_ptr<TableStorage> find(host::Storage& storage, const std::string& library,
                                            const std::string& member) {
    std::shared_ptr<TableStorage> table;
    EXPECT_TRUE(isOk(storage.find(library, member, &table)));
    return table;
  }
  // LIB1.TOWN with records 1..count, made by a storage that is gone again,
  // so that no connection of this process holds the file.
  void makeTown(int32_t count) {
    std::unique_ptr<SqliteStorage> maker = open();
    std::shared_ptr<TableStorage> table = create(*maker, townSpec());
    ASSERT_NE(table, nullptr);
    for (int32_t n = 1; n <= count; ++n) appendOk(*table, townImage(table->spec(), n));
  }
#ifdef __linux__
  // A child process holding LIB1.TOWN open (exclusively or not) and record
  // 2's lock until it is killed; -1 when it could not take them.
  pid_t childHoldingRecordTwo(bool exclusive) {
    // The child writes one byte when it holds both locks, so the parent's read returns exactly
    // when the locks are there to be tested. A child that fails first exits with a code and writes
    // nothing.
    int ready[2];
    if (pipe(ready) != 0) return -1;
    pid_t child = forkChild([&] {
      std::unique_ptr<SqliteStorage> storage = open();
      std::shared_ptr<TableStorage> table;
      if (!storage->find("LIB1", "TOWN", &table).ok() || table == nullptr) return 1;
      std::unique_ptr<HandleLocks> locks = table->openLocks();
      if (!locks->holdOpen(exclusive).ok() || !locks->lockRecord(2).ok()) return 2;
      char byte = 'k';
      if (write(ready[1], &byte, 1) != 1) return 3;
      // Keeps the storage and the locks alive until a signal comes; returning would destroy them
      // and free the locks.
      pause();
      return 0;
    });
    // The parent's own write end has to be closed before it reads. Otherwise a child that died
    // without writing would leave the read waiting for ever instead of giving it end of file,
    // which is a result of 0 and leads to -1.
    close(ready[1]);
    char byte = 0;
    bool taken = child > 0 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    if (taken) return child;
    // The child has no locks to offer, so it is collected here and the caller gets no process to
    // kill.
    if (child > 0) waitpid(child, nullptr, 0);
    return -1;
  }
#endif  // __linux__

  TemporaryDirectory root_;
};

// ---- Library files and their names ----

TEST_F(SqliteStorageTest, LibraryNamesAreCheckedBeforeTheyBecomePaths) {
  std::unique_ptr<SqliteStorage> storage = open();
  // Names that would lead out of the root or into another directory, a digit in first place, nine
  // characters where eight are allowed, a byte outside ASCII, blanks and other punctuation.
  // A_B_C_D1 below has exactly eight characters and _9 has its digit in second place, so both
  // pass.
  const char* const bad[] = {"", "A-B", "..", "../x", "a/b", "a\\b", "1ABC", "ABCDEFGHI", "A B",
                             "\xC9T\xC9", ".", "a.b", "C:", "lib1 "};
  for (const char* name : bad) {
    TableSpec spec = townSpec(name, "TOWN");
    std::shared_ptr<TableStorage> table;
    Status status = storage->create(spec, &table);
    EXPECT_TRUE(hasCode(status, host::kRawBadArgument)) << "'" << name << "'";
    EXPECT_NE(status.reason().find("library"), std::string::npos) << status.reason();
    EXPECT_EQ(table, nullptr);
    EXPECT_TRUE(hasCode(storage->find(name, "TOWN", &table), host::kRawBadArgument)) << name;
    EXPECT_TRUE(hasCode(storage->drop(name, "TOWN"), host::kRawBadArgument)) << name;
  }
  EXPECT_TRUE(fs::is_empty(root())) << "nothing made";
  // The name ../x would have ended up here, beside the root, where the check that the root is
  // empty does not look.
  EXPECT_FALSE(fs::exists(fs::path(root()).parent_path() / "x.sqlite"));
  for (const char* name : {"_", "a1", "A_B_C_D1", "_9"}) {
    EXPECT_NE(create(*storage, townSpec(name, "TOWN")), nullptr) << name;
  }
}

TEST_F(SqliteStorageTest, ALibraryIsAFileUnderTheRootAndWorkIsNot) {
  // Lists the work directories in the system's temporary directory, where those of other storages
  // may be too. The test therefore compares the list from before with the one during. It is sorted
  // because binary_search below needs that.
  auto workDirectories = [] {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::temp_directory_path())) {
      if (entry.path().filename().string().rfind("qor-work-", 0) == 0) names.push_back(entry.path().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  std::vector<std::string> before = workDirectories();
  std::unique_ptr<SqliteStorage> storage = open();
  create(*storage, townSpec("Lib1", "TOWN"));
  EXPECT_TRUE(fs::exists(file("lib1")));
  std::shared_ptr<TableStorage> work = create(*storage, townSpec("WORK", "TEMP"));
  ASSERT_NE(work, nullptr);
  appendOk(*work, townImage(work->spec(), 1));
  for (const fs::directory_entry& entry : fs::directory_iterator(root())) {
    // rfind from position 0 is a test of the prefix. It admits the files SQLite keeps beside the
    // database, such as lib1.sqlite-wal, and catches a file made for WORK.
    EXPECT_EQ(entry.path().filename().string().rfind("lib1.sqlite", 0), 0u) << entry.path();
  }
  std::vector<std::string> during = workDirectories();
  ASSERT_EQ(during.size(), before.size() + 1);
  std::string workDirectory;
  for (const std::string& name : during) {
    // Exactly one name is new, and the one not found in the earlier list is this storage's
    // directory.
    if (!std::binary_search(before.begin(), before.end(), name)) workDirectory = name;
  }
  EXPECT_TRUE(fs::exists(fs::path(workDirectory) / "work.sqlite"));
  work.reset();
  storage.reset();
  EXPECT_FALSE(fs::exists(workDirectory)) << "WORK goes with the storage";
  EXPECT_TRUE(fs::exists(file("lib1")));
  // A new storage over the root has no WORK tables.
  storage = open();
  std::vector<std::pair<std::string, std::string>> names;
  ASSERT_TRUE(isOk(storage->list(&names)));
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].second, "TOWN");
}

TEST_F(SqliteStorageTest, MembersWithAnyNameWorkAndGetAQuotedView) {
  std::unique_ptr<SqliteStorage> storage = open();
  // Names SQLite or the catalog keep for themselves have no view; the rest do.
  const char* const members[] = {"qor_tables", "SQLITE_MASTER", "My \"town\"", "a'b; DROP TABLE x", "\xC4rger"};
  for (const char* member : members) {
    TableSpec spec = townSpec("LIB1", member);
    spec.columns[1].name = "Odd \"name\"";
    std::shared_ptr<TableStorage> table = create(*storage, spec);
    ASSERT_NE(table, nullptr) << member;
    appendOk(*table, townImage(spec, 1));
    EXPECT_EQ(readImage(*table, 1), townImage(spec, 1)) << member;
  }
  std::vector<std::pair<std::string, std::string>> names;
  ASSERT_TRUE(isOk(storage->list(&names)));
  EXPECT_EQ(names.size(), std::size(members));
  // Inside a quoted SQL name a double quote is written twice, so the column Odd "name" is asked
  // for as "Odd ""name""". The view gives P1 without the blanks that pad it in the record.
  EXPECT_EQ(query(file(), "SELECT \"Odd \"\"name\"\"\" FROM \"My \"\"town\"\"\""),
            std::vector<std::string>{"P1"});
  // The member's name is Latin-1, where C4 is one character; the file holds UTF-8, so the same
  // character is asked for as C3 84.
  EXPECT_EQ(query(file(), "SELECT count(*) FROM \"\xC3\x84rger\""), std::vector<std::string>{"1"});
  // Five members were made, and qor_tables and SQLITE_MASTER have no view, which leaves three.
  EXPECT_EQ(query(file(), "SELECT count(*) FROM sqlite_master WHERE type = 'view'"),
            std::vector<std::string>{"3"});
  // This member has the same name as the catalog's own table. Finding another member afterwards
  // shows that the drop took the member and left the catalog alone.
  ASSERT_TRUE(isOk(storage->drop("LIB1", "qor_tables")));
  EXPECT_NE(find(*storage, "LIB1", "My \"town\""), nullptr);
}

TEST_F(SqliteStorageTest, TooManyColumnsForSqliteAreRefused) {
  std::unique_ptr<SqliteStorage> storage = open();
  TableSpec spec = townSpec();
  spec.columns.clear();
  // SQLite allows 2000 columns in a table by default. The records table has columns of its own as
  // well, such as number and exact, so 2000 from the member are already too many.
  for (int c = 1; c <= 2000; ++c) spec.columns.push_back(numericColumn("C" + std::to_string(c)));
  std::shared_ptr<TableStorage> table;
  Status status = storage->create(spec, &table);
  EXPECT_TRUE(hasCode(status, host::kRawBadArgument));
  EXPECT_NE(status.reason().find("columns"), std::string::npos) << status.reason();
  EXPECT_EQ(find(*storage, "LIB1", "TOWN"), nullptr);
}

// ---- What the sqlite3 shell sees ----

#ifdef __linux__
std::string shell(const std::string& arguments) {
  std::string output;
  // Errors are folded into the output, so a shell that fails shows up in the comparison with its
  // message.
  FILE* pipe = popen(("/usr/bin/sqlite3 " + arguments + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  size_t read;
  while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, read);
  pclose(pipe);
  return output;
}
#endif

TEST_F(SqliteStorageTest, TheShellShowsTheLiveRecordsUnderTheColumnsNames) {
#ifndef __linux__
  GTEST_SKIP() << "the sqlite3 shell is run on Linux only";
#else
  if (!fs::exists("/usr/bin/sqlite3")) GTEST_SKIP() << "no sqlite3 shell in /usr/bin";
  std::unique_ptr<SqliteStorage> storage = open();
  TableSpec spec = townSpec("LIB1", "Town");
  spec.columns[1].name = "Given name";
  std::shared_ptr<TableStorage> table = create(*storage, spec);
  ASSERT_NE(table, nullptr);
  ASSERT_TRUE(isOk(storage->beginCall()));
  appendOk(*table, imageOf(spec, {30.5, "Ann  ", host::missingValue('A'), "x"}));
  appendOk(*table, imageOf(spec, {-0.0, "Gone", 1.0, "y"}));
  appendOk(*table, imageOf(spec, {host::missingValue('.'), "J\xFCrgen", 1e300, ""}));
  ASSERT_TRUE(isOk(table->remove(2)));
  ASSERT_TRUE(isOk(storage->endCall()));
  // The member was created as Town and is asked for as "town" and Town: SQLite compares names
  // without regard to case, even quoted ones.
  std::string output = shell("-batch -header -separator '|' -nullvalue NULL '" + file() +
                             "' 'SELECT * FROM \"town\"; SELECT typeof(AGE), typeof(\"Given name\") FROM Town;'");
  // Record 2 is deleted and does not appear. The blanks after Ann are gone, both kinds of missing
  // value come out as NULL, and the Latin-1 byte FC has become C3 BC. The empty NOTE prints as
  // nothing, which -nullvalue keeps apart from NULL.
  EXPECT_EQ(output,
            "AGE|Given name|HEIGHT|NOTE\n"
            "30.5|Ann|NULL|x\n"
            "NULL|J\xC3\xBCrgen|1.0e+300|\n"
            "typeof(AGE)|typeof(\"Given name\")\n"
            "real|text\n"
            "null|text\n");
#endif
}

// ---- The catalog's schema ----

TEST_F(SqliteStorageTest, TheCatalogCarriesItsVersionAndAFileOfANewerOneIsRefused) {
  makeTown(1);
  EXPECT_EQ(query(file(), "PRAGMA user_version"), std::vector<std::string>{"1"});
  EXPECT_EQ(query(file(), "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  // Only the number is raised, from the 1 the storage writes to 2. The tables are still the ones
  // it can read, so the refusal has to come from the version alone.
  execute(file(), "PRAGMA user_version = 2");
  std::unique_ptr<SqliteStorage> storage = open();
  std::shared_ptr<TableStorage> table;
  Status status = storage->find("LIB1", "TOWN", &table);
  EXPECT_TRUE(hasCode(status, host::kRawStorageFailed));
  EXPECT_NE(status.reason().find(file()), std::string::npos) << status.reason();
  EXPECT_NE(status.reason().find("newer"), std::string::npos) << status.reason();
  EXPECT_EQ(query(file(), "PRAGMA user_version"), std::vector<std::string>{"2"}) << "left as it was";
}

TEST_F(SqliteStorageTest, AnSqliteFileOfOtherTablesIsNotALibrary) {
  // SQLite makes a missing file but not a missing directory, and no storage has been opened on the
  // root yet.
  fs::create_directories(root());
  execute(file("other"), "CREATE TABLE people (name TEXT); INSERT INTO people VALUES ('x')");
  std::unique_ptr<SqliteStorage> storage = open();
  std::shared_ptr<TableStorage> table;
  Status status = storage->find("OTHER", "PEOPLE", &table);
  EXPECT_TRUE(hasCode(status, host::kRawStorageFailed));
  EXPECT_NE(status.reason().find("not a library"), std::string::npos) << status.reason();
  EXPECT_TRUE(hasCode(storage->create(townSpec("OTHER", "TOWN"), &table), host::kRawStorageFailed));
  // The one entry is people, so the refused create has not added a catalog to a file that is not a
  // library.
  EXPECT_EQ(query(file("other"), "SELECT count(*) FROM sqlite_master"), std::vector<std::string>{"1"});
}

TEST_F(SqliteStorageTest, RecordNumbersSurviveVacuumAndARestart) {
  makeTown(5);
  {
    std::unique_ptr<SqliteStorage> storage = open();
    std::shared_ptr<TableStorage> table = find(*storage, "LIB1", "TOWN");
    ASSERT_NE(table, nullptr);
    // The two highest records are deleted. Numbering from the highest live record would give 4
    // again; the append further down must give 6.
    ASSERT_TRUE(isOk(table->remove(4)));
    ASSERT_TRUE(isOk(table->remove(5)));
  }
  // VACUUM may renumber the rows of a table that has no integer primary key, so record numbers
  // hold only when they are stored as the key.
  execute(file(), "VACUUM");
  std::unique_ptr<SqliteStorage> storage = open();
  std::shared_ptr<TableStorage> table = find(*storage, "LIB1", "TOWN");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->physicalCount(), 5);
  EXPECT_EQ(appendOk(*table, townImage(table->spec(), 6)), 6);
  bool live = true;
  // A deleted record still reads as its old image, with live set to false to tell it apart.
  EXPECT_EQ(readImage(*table, 5, &live), townImage(table->spec(), 5));
  EXPECT_FALSE(live);
}

// ---- Damaged files ----

TEST_F(SqliteStorageTest, ADamagedRecordIsAFailureWithAReason) {
  makeTown(3);
  // Record 2's NAME is not UTF-8; record 3's holds a character Latin-1 has not.
  execute(file(), "UPDATE qor_records_1 SET c2 = CAST(X'FF41' AS TEXT) WHERE number = 2;"
                  "UPDATE qor_records_1 SET c2 = 'A\xC4\x80' WHERE number = 3");
  std::unique_ptr<SqliteStorage> storage = open();
  std::shared_ptr<TableStorage> table = find(*storage, "LIB1", "TOWN");
  ASSERT_NE(table, nullptr);
  std::unique_ptr<StorageCursor> cursor = table->openCursor();
  std::vector<uint8_t> image(host::RecordLayout(table->spec().columns).recordLength());
  bool live = false;
  Status status = cursor->read(2, &live, image.data());
  EXPECT_TRUE(hasCode(status, host::kRawStorageFailed));
  EXPECT_NE(status.reason().find("UTF-8"), std::string::npos) << status.reason();
  EXPECT_NE(status.reason().find(file()), std::string::npos) << status.reason();
  status = cursor->read(3, &live, image.data());
  EXPECT_TRUE(hasCode(status, host::kRawStorageFailed));
  // C4 80 is U+0100, one past U+00FF, the last character that fits in one Latin-1 byte.
  EXPECT_NE(status.reason().find("U+00FF"), std::string::npos) << status.reason();
  int32_t number = 0;
  ASSERT_TRUE(isOk(cursor->next(0, &number, image.data())));
  EXPECT_EQ(number, 1);
  // The move after record 1 meets the damaged record 2 and must fail there; going on to another
  // record would hide the damage.
  EXPECT_TRUE(hasCode(cursor->next(1, &number, image.data()), host::kRawStorageFailed));
  // The record can be written whole again.
  std::vector<uint8_t> good = townImage(table->spec(), 2);
  ASSERT_TRUE(isOk(table->rewrite(2, good.data())));
  EXPECT_EQ(readImage(*table, 2), good);
}

TEST_F(SqliteStorageTest, ADamagedExactNumberIsAFailureWithAReason) {
  makeTown(1);
  execute(file(), "UPDATE qor_records_1 SET exact = X'0102' WHERE number = 1");
  std::unique_ptr<SqliteStorage> storage = open();
  std::shared_ptr<TableStorage> table = find(*storage, "LIB1", "TOWN");
  ASSERT_NE(table, nullptr);
  std::vector<uint8_t> image(host::RecordLayout(table->spec().columns).recordLength());
  bool live = false;
  EXPECT_TRUE(hasCode(table->openCursor()->read(1, &live, image.data()), host::kRawStorageFailed));
  // Column 2 is a character column: its number in `exact` is damage too.
  execute(file(), "UPDATE qor_records_1 SET exact = X'020000000000000000000000' WHERE number = 1");
  // The table was found before this second UPDATE. A new cursor outside a call reads the file as
  // it is now, so it meets the new damage without the storage being opened again.
  EXPECT_TRUE(hasCode(table->openCursor()->read(1, &live, image.data()), host::kRawStorageFailed));
}

// ---- Catalog changes with a fault ----

TEST_F(SqliteStorageTest, CatalogChangesWithAFaultAreRefusedAndChangeNothing) {
  std::unique_ptr<SqliteStorage> storage = open();
  std::shared_ptr<TableStorage> table = create(*storage, townSpec());
  ASSERT_NE(table, nullptr);
  // A copy, so that the definition after the refusals can be compared with the one from before
  // them.
  TableSpec before = table->spec();
  EXPECT_TRUE(hasCode(table->setLabel(std::string(261, 'L')), host::kRawBadArgument));
  EXPECT_TRUE(hasCode(table->setType("NINELONGS"), host::kRawBadArgument));
  // One way to spoil a change of column. The case starts from column 1's good definition and
  // changes one thing or gives another position, which keeps the cause of a refusal plain. TOWN
  // has four columns, so 0 and 5 lie just outside on either side.
  struct ColumnCase {
    const char* what;
    int32_t column;
    void (*spoil)(ColumnSpec&);
  };
  const ColumnCase cases[] = {
      {"column 0", 0, [](ColumnSpec&) {}},
      {"past the last column", 5, [](ColumnSpec&) {}},
      {"another column's name in other case", 1, [](ColumnSpec& c) { c.name = "name"; }},
      {"an empty name", 1, [](ColumnSpec& c) { c.name = ""; }},
      {"a name of 33", 1, [](ColumnSpec& c) { c.name = std::string(33, 'N'); }},
      {"a label of 257", 1, [](ColumnSpec& c) { c.label = std::string(257, 'L'); }},
      {"a format of 9", 1, [](ColumnSpec& c) { c.format = "NINELONGS"; }},
  };
  for (const ColumnCase& bad : cases) {
    ColumnSpec column = before.columns[0];
    bad.spoil(column);
    EXPECT_TRUE(hasCode(table->setColumn(bad.column, column), host::kRawBadArgument)) << bad.what;
  }
  TableSpec empty = townSpec("LIB1", "EMPTY");
  empty.columns.clear();
  std::shared_ptr<TableStorage> later = create(*storage, empty);
  ASSERT_NE(later, nullptr);
  // X and x differ only in case, which makes them the same name, so neither column may be added.
  EXPECT_TRUE(hasCode(later->setColumns({numericColumn("X"), numericColumn("x")}), host::kRawBadArgument));
  EXPECT_TRUE(later->spec().columns.empty());
  expectSameSpec(table->spec(), before);
  // The held tables have been checked. Now both are let go and found again through a new storage,
  // which shows that the file was left alone as well as the definitions in memory.
  table.reset();
  later.reset();
  storage = open();
  expectSameSpec(find(*storage, "LIB1", "TOWN")->spec(), before);
  EXPECT_TRUE(find(*storage, "LIB1", "EMPTY")->spec().columns.empty());
}

TEST_F(SqliteStorageTest, CallBracketsDoNotNest) {
  std::unique_ptr<SqliteStorage> storage = open();
  EXPECT_TRUE(hasCode(storage->endCall(), host::kRawBadArgument));
  ASSERT_TRUE(isOk(storage->beginCall()));
  EXPECT_TRUE(hasCode(storage->beginCall(), host::kRawBadArgument));
  // The refused second beginCall left the first one open, so this end still has a call to close.
  EXPECT_TRUE(isOk(storage->endCall()));
}

// ---- Several connections on one file ----

TEST_F(SqliteStorageTest, AnotherConnectionSeesACallsWritesOnlyAfterItsEnd) {
  makeTown(2);
  std::unique_ptr<SqliteStorage> writer = open();
  std::unique_ptr<SqliteStorage> reader = open();
  std::shared_ptr<TableStorage> written = find(*writer, "LIB1", "TOWN");
  std::shared_ptr<TableStorage> read = find(*reader, "LIB1", "TOWN");
  ASSERT_NE(written, nullptr);
  ASSERT_NE(read, nullptr);
  const TableSpec spec = written->spec();
  std::vector<uint8_t> changed = imageOf(spec, {1.0, "Changed", 2.0, "C"});

  // The four changes up to endCall belong to one transaction, so another connection must see none
  // of them or all of them.
  ASSERT_TRUE(isOk(writer->beginCall()));
  EXPECT_EQ(appendOk(*written, townImage(spec, 3)), 3);
  ASSERT_TRUE(isOk(written->rewrite(1, changed.data())));
  ASSERT_TRUE(isOk(written->remove(2)));
  ASSERT_TRUE(isOk(written->setLabel("Changed in a call")));
  // Not yet, for another connection or any other reader of the file.
  ASSERT_TRUE(isOk(reader->beginCall()));
  // The reader begins its call after the writer's changes and still gets the last committed state.
  // In WAL mode a reader is not held up by an open write transaction and does not see into it.
  EXPECT_EQ(read->physicalCount(), 2);
  EXPECT_EQ(readImage(*read, 1), townImage(spec, 1));
  EXPECT_EQ(forwardNumbers(*read), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(read->spec().label, "");
  ASSERT_TRUE(isOk(reader->endCall()));
  // Looks past the storage at the file itself. The catalog keeps the counts in a row of their own,
  // and they may not run ahead of the records.
  EXPECT_EQ(query(file(), "SELECT count(*), max(number) FROM qor_records_1"), std::vector<std::string>{"2|2"});
  EXPECT_EQ(query(file(), "SELECT physical_count, logical_count FROM qor_tables"),
            std::vector<std::string>{"2|2"});

  ASSERT_TRUE(isOk(writer->endCall()));
  // The reader's next call sees all of it: counts, the cell, records, definition.
  ASSERT_TRUE(isOk(reader->beginCall()));
  EXPECT_EQ(read->physicalCount(), 3);
  // The cell is read through a pointer without a call to the storage, so beginCall has to have
  // brought it up to date.
  EXPECT_EQ(*read->physicalCountCell(), 3);
  EXPECT_EQ(read->logicalCount(), 2);
  EXPECT_EQ(readImage(*read, 1), changed);
  // Deleting record 2 leaves a gap: three records physically, two of them live.
  EXPECT_EQ(forwardNumbers(*read), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(read->spec().label, "Changed in a call");
  ASSERT_TRUE(isOk(reader->endCall()));
  EXPECT_EQ(query(file(), "SELECT physical_count, logical_count FROM qor_tables"),
            std::vector<std::string>{"3|2"});
}

TEST_F(SqliteStorageTest, ACursorLetsGoOfItsSnapshotAtTheEndOfACall) {
  makeTown(1);
  std::unique_ptr<SqliteStorage> a = open();
  std::unique_ptr<SqliteStorage> b = open();
  std::shared_ptr<TableStorage> tableA = find(*a, "LIB1", "TOWN");
  std::shared_ptr<TableStorage> tableB = find(*b, "LIB1", "TOWN");
  ASSERT_NE(tableA, nullptr);
  ASSERT_NE(tableB, nullptr);
  std::unique_ptr<StorageCursor> cursor = tableA->openCursor();
  std::vector<uint8_t> image(host::RecordLayout(tableA->spec().columns).recordLength());
  int32_t number = 0;
  ASSERT_TRUE(isOk(a->beginCall()));
  // Leaves the cursor on a row in the middle of its read. If endCall did not end that read, the
  // old snapshot would stay in use and the next call would miss record 2.
  ASSERT_TRUE(isOk(cursor->next(0, &number, image.data())));
  EXPECT_EQ(number, 1);
  ASSERT_TRUE(isOk(a->endCall()));
  EXPECT_EQ(appendOk(*tableB, townImage(tableB->spec(), 2)), 2);  // b commits at once
  ASSERT_TRUE(isOk(a->beginCall()));
  EXPECT_EQ(*tableA->physicalCountCell(), 2);
  ASSERT_TRUE(isOk(cursor->next(1, &number, image.data())));
  EXPECT_EQ(number, 2) << "the next call reads the file as it is now";
  ASSERT_TRUE(isOk(a->endCall()));
}

TEST_F(SqliteStorageTest, ACallReadsOneSnapshotAndStillWritesAfterAnotherCommits) {
  makeTown(2);
  std::unique_ptr<SqliteStorage> a = open();
  std::unique_ptr<SqliteStorage> b = open();
  std::shared_ptr<TableStorage> tableA = find(*a, "LIB1", "TOWN");
  std::shared_ptr<TableStorage> tableB = find(*b, "LIB1", "TOWN");
  ASSERT_NE(tableA, nullptr);
  ASSERT_NE(tableB, nullptr);
  const TableSpec spec = tableA->spec();
  std::vector<uint8_t> changed = imageOf(spec, {5.0, "Changed", 5.0, "C"});
  ASSERT_TRUE(isOk(a->beginCall()));
  // A read before b commits, so that the call's snapshot is the file with two records.
  EXPECT_EQ(readImage(*tableA, 1), townImage(spec, 1));
  // Another connection commits between two reads of the call.
  ASSERT_TRUE(isOk(tableB->rewrite(1, changed.data())));
  EXPECT_EQ(appendOk(*tableB, townImage(spec, 3)), 3);
  EXPECT_EQ(readImage(*tableA, 1), townImage(spec, 1)) << "the call's snapshot";
  EXPECT_EQ(forwardNumbers(*tableA), (std::vector<int32_t>{1, 2}));
  // Its first write takes the newest file.
  EXPECT_EQ(appendOk(*tableA, townImage(spec, 4)), 4);
  // SQLite does not let a read transaction start writing once another connection has committed.
  // The append above therefore needs a transaction on the newest file, which explains both its
  // number 4, after b's 3, and the changed record 1 that the call now reads.
  EXPECT_EQ(readImage(*tableA, 1), changed);
  EXPECT_EQ(forwardNumbers(*tableA), (std::vector<int32_t>{1, 2, 3, 4}));
  ASSERT_TRUE(isOk(a->endCall()));
  ASSERT_TRUE(isOk(b->beginCall()));
  EXPECT_EQ(forwardNumbers(*tableB), (std::vector<int32_t>{1, 2, 3, 4}));
  ASSERT_TRUE(isOk(b->endCall()));
}

TEST_F(SqliteStorageTest, RecordNumbersComeFromTheFileWhoeverAppends) {
  makeTown(0);
  std::unique_ptr<SqliteStorage> a = open();
  std::unique_ptr<SqliteStorage> b = open();
  std::shared_ptr<TableStorage> tableA = find(*a, "LIB1", "TOWN");
  std::shared_ptr<TableStorage> tableB = find(*b, "LIB1", "TOWN");
  ASSERT_NE(tableA, nullptr);
  ASSERT_NE(tableB, nullptr);
  const TableSpec spec = tableA->spec();
  // Neither refreshes in between: the write lock does.
  EXPECT_EQ(appendOk(*tableA, townImage(spec, 1)), 1);
  // B last saw the table with no records. Getting 2 here shows that the number comes from the file
  // and not from what B remembers.
  EXPECT_EQ(appendOk(*tableB, townImage(spec, 2)), 2);
  ASSERT_TRUE(isOk(tableA->remove(2)));
  // Record 2 is deleted, but its number is not given out again.
  EXPECT_EQ(appendOk(*tableA, townImage(spec, 3)), 3);
  ASSERT_TRUE(isOk(b->beginCall()));
  EXPECT_EQ(appendOk(*tableB, townImage(spec, 4)), 4);
  ASSERT_TRUE(isOk(b->endCall()));
  EXPECT_EQ(forwardNumbers(*tableB), (std::vector<int32_t>{1, 3, 4}));
  // Four records were appended and one was deleted, in whichever storage that happened.
  EXPECT_EQ(tableB->logicalCount(), 3);
  EXPECT_EQ(query(file(), "SELECT physical_count, logical_count FROM qor_tables"),
            std::vector<std::string>{"4|3"});
}

TEST_F(SqliteStorageTest, AWriterWaitsForTheFileThenGivesUpAndWritesNothing) {
  makeTown(2);
  std::unique_ptr<SqliteStorage> a = open();
  std::unique_ptr<SqliteStorage> b = open(100);
  std::shared_ptr<TableStorage> tableA = find(*a, "LIB1", "TOWN");
  std::shared_ptr<TableStorage> tableB = find(*b, "LIB1", "TOWN");
  ASSERT_NE(tableA, nullptr);
  ASSERT_NE(tableB, nullptr);
  ASSERT_TRUE(isOk(a->beginCall()));
  // The append inside the open call takes the file's write lock and keeps it until endCall, so b's
  // append below waits its 100 milliseconds in vain.
  EXPECT_EQ(appendOk(*tableA, townImage(tableA->spec(), 3)), 3);
  int32_t number = 0;
  std::vector<uint8_t> image = townImage(tableB->spec(), 9);
  Status status = tableB->append(image.data(), &number);
  EXPECT_TRUE(hasCode(status, host::kRawStorageFailed));
  EXPECT_NE(status.reason().find(file()), std::string::npos) << status.reason();
  // Neither a's record, which is not committed yet, nor b's own failed append may show in b's
  // count.
  EXPECT_EQ(tableB->physicalCount(), 2);
  ASSERT_TRUE(isOk(a->endCall()));
  // The same image goes in once a has committed. It becomes record 4, which shows that a's record
  // 3 was taken into account and that the failed try used up no number.
  EXPECT_EQ(appendOk(*tableB, image), 4);
}

TEST_F(SqliteStorageTest, ChangesOfAnotherConnectionArePickedUpAtTheNextCall) {
  makeTown(1);
  std::unique_ptr<SqliteStorage> a = open();
  std::unique_ptr<SqliteStorage> b = open();
  std::shared_ptr<TableStorage> tableA = find(*a, "LIB1", "TOWN");
  std::shared_ptr<TableStorage> tableB = find(*b, "LIB1", "TOWN");
  ASSERT_NE(tableA, nullptr);
  ASSERT_NE(tableB, nullptr);
  ColumnSpec renamed = tableB->spec().columns[1];
  renamed.name = "FULLNAME";
  ASSERT_TRUE(isOk(tableB->setColumn(2, renamed)));
  ASSERT_TRUE(isOk(tableB->setDateModified(42.5)));
  ASSERT_TRUE(isOk(a->beginCall()));
  EXPECT_EQ(tableA->spec().columns[1].name, "FULLNAME");
  EXPECT_EQ(tableA->spec().dateModified, 42.5);
  ASSERT_TRUE(isOk(a->endCall()));
  // The view in the file follows the rename, so other programs find the column under its new name.
  EXPECT_EQ(query(file(), "SELECT FULLNAME FROM TOWN"), std::vector<std::string>{"P1"});

  // Dropped, then made again, by the other connection.
  uint32_t oldStamp = tableA->stamp();
  // B lets go of its own pointer before it drops the table, while A keeps one to a table that is
  // about to vanish.
  tableB.reset();
  ASSERT_TRUE(isOk(b->drop("LIB1", "TOWN")));
  ASSERT_TRUE(isOk(a->beginCall()));
  int32_t number = 0;
  std::vector<uint8_t> image = townImage(tableA->spec(), 2);
  // A's pointer outlives the table. Writing and moving through it must both fail; an answer of no
  // records would look like an empty table.
  EXPECT_TRUE(hasCode(tableA->append(image.data(), &number), host::kRawStorageFailed));
  EXPECT_EQ(tableA->openCursor()->next(0, &number, image.data()).code(), host::kRawStorageFailed);
  EXPECT_EQ(find(*a, "LIB1", "TOWN"), nullptr);
  ASSERT_TRUE(isOk(a->endCall()));
  create(*b, townSpec());
  std::shared_ptr<TableStorage> again = find(*a, "LIB1", "TOWN");
  ASSERT_NE(again, nullptr);
  // The new table has the old one's library and member names, so the stamp is what tells a holder
  // that it is a different table.
  EXPECT_NE(again->stamp(), oldStamp);
  EXPECT_EQ(again->physicalCount(), 0);
}

TEST_F(SqliteStorageTest, HandleLocksOfTwoConnectionsConflict) {
  makeTown(3);
  std::unique_ptr<SqliteStorage> a = open();
  std::unique_ptr<SqliteStorage> b = open();
  // The table pointer is a temporary that is gone after this statement; the locks must go on
  // working without it.
  std::unique_ptr<HandleLocks> lockA = find(*a, "LIB1", "TOWN")->openLocks();
  std::unique_ptr<HandleLocks> lockB = find(*b, "LIB1", "TOWN")->openLocks();
  ASSERT_TRUE(isOk(lockA->holdOpen(true)));
  EXPECT_TRUE(hasCode(lockB->holdOpen(false), host::kRawTableInUse));
  // The same handle asks again with false and so turns its exclusive hold into a shared one, which
  // the other handle can join.
  ASSERT_TRUE(isOk(lockA->holdOpen(false)));
  EXPECT_TRUE(isOk(lockB->holdOpen(false)));
  ASSERT_TRUE(isOk(lockA->lockRecord(2)));
  EXPECT_TRUE(hasCode(lockB->lockRecord(2), host::kRawRecordLocked));
  EXPECT_TRUE(fs::exists(file() + ".locks"));
  a.reset();  // the storage goes; the handle's locks stay with the handle
  EXPECT_TRUE(hasCode(lockB->lockRecord(2), host::kRawRecordLocked));
  // Destroying the handle is what frees its record lock, so B's next try succeeds.
  lockA.reset();
  EXPECT_TRUE(isOk(lockB->lockRecord(2)));
}

// ---- Other processes ----
#ifdef __linux__

TEST_F(SqliteStorageTest, ARecordLockOfAKilledProcessIsFreedAtOnce) {
  makeTown(3);
  pid_t child = childHoldingRecordTwo(/*exclusive=*/true);
  ASSERT_GT(child, 0) << "the child did not take its locks";
  std::unique_ptr<SqliteStorage> storage = open();
  std::unique_ptr<HandleLocks> locks = find(*storage, "LIB1", "TOWN")->openLocks();
  EXPECT_TRUE(hasCode(locks->holdOpen(false), host::kRawTableInUse));
  // Record locks are judged by themselves: although the other process has the whole table
  // exclusively, record 2 is refused as locked and record 1 can still be taken.
  EXPECT_TRUE(hasCode(locks->lockRecord(2), host::kRawRecordLocked));
  EXPECT_TRUE(isOk(locks->lockRecord(1)));
  kill(child, SIGKILL);
  // Waiting for the child comes before the locks are tried again. Until the process has really
  // ended, its locks may still be in force.
  EXPECT_EQ(waitExit(child), 128 + SIGKILL);
  EXPECT_TRUE(isOk(locks->lockRecord(2)));
  EXPECT_TRUE(isOk(locks->holdOpen(true)));
}

TEST_F(SqliteStorageTest, ARecordCheckSeesAnotherProcesssLock) {
  makeTown(3);
  pid_t child = childHoldingRecordTwo(/*exclusive=*/false);
  ASSERT_GT(child, 0) << "the child did not take its locks";
  std::unique_ptr<SqliteStorage> storage = open();
  std::unique_ptr<HandleLocks> locks = find(*storage, "LIB1", "TOWN")->openLocks();
  EXPECT_TRUE(hasCode(locks->checkRecord(2), host::kRawRecordLocked));
  EXPECT_TRUE(isOk(locks->checkRecord(1)));
  kill(child, SIGKILL);
  EXPECT_EQ(waitExit(child), 128 + SIGKILL);
  EXPECT_TRUE(isOk(locks->checkRecord(2)));
  // checkRecord looks without taking: after two good answers this handle holds no record.
  EXPECT_EQ(locks->lockedRecord(), 0);
}

// Each call appends kPerCall records whose AGE is the call's number: a
// process killed at any moment leaves whole calls.
TEST_F(SqliteStorageTest, AProcessKilledInACallLosesThatCallAndNothingElse) {
  constexpr int32_t kPerCall = 25;
  makeTown(0);
  int progress[2];
  ASSERT_EQ(pipe(progress), 0);
  pid_t child = forkChild([&] {
    std::unique_ptr<SqliteStorage> storage = open();
    std::shared_ptr<TableStorage> table;
    if (!storage->find("LIB1", "TOWN", &table).ok() || table == nullptr) return 1;
    // Runs until the parent kills it; the return codes are there for a child that fails before
    // that.
    for (int32_t call = 1;; ++call) {
      if (!storage->beginCall().ok()) return 2;
      for (int32_t n = 0; n < kPerCall; ++n) {
        // AGE is the call's number and HEIGHT the place within the call, so the parent can work
        // out from a record's number what it must hold.
        std::vector<uint8_t> image = imageOf(table->spec(), {double(call), "Call", double(n), "x"});
        int32_t number = 0;
        if (!table->append(image.data(), &number).ok()) return 3;
      }
      if (!storage->endCall().ok()) return 4;
      // Sent after endCall has succeeded, so a number that reaches the parent stands for a call
      // that is committed.
      if (write(progress[1], &call, sizeof call) != sizeof call) return 5;
    }
  });
  ASSERT_GT(child, 0);
  // With the parent's write end closed, a child that stops early makes the read below return 0 and
  // fail the test instead of blocking it.
  close(progress[1]);
  int32_t completed = 0;
  // Killed somewhere within a call after a few whole ones.
  while (completed < 4) ASSERT_EQ(read(progress[0], &completed, sizeof completed), 4);
  // Gives the child a moment to get into a later call, so that the kill is likely to come in the
  // middle of one.
  usleep(1500);
  kill(child, SIGKILL);
  EXPECT_EQ(waitExit(child), 128 + SIGKILL);
  close(progress[0]);

  EXPECT_EQ(query(file(), "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  std::unique_ptr<SqliteStorage> storage = open();
  std::shared_ptr<TableStorage> table = find(*storage, "LIB1", "TOWN");
  ASSERT_NE(table, nullptr);
  int32_t count = table->physicalCount();
  // The child may have finished more calls than the parent read about, so this is a lower bound:
  // with 4 read there are at least 100 records.
  EXPECT_GE(count, completed * kPerCall);
  EXPECT_EQ(count % kPerCall, 0) << count << " records: part of a call was kept";
  EXPECT_EQ(table->logicalCount(), count);
  host::RecordLayout layout(table->spec().columns);
  for (int32_t number = 1; number <= count; ++number) {
    std::vector<uint8_t> image = readImage(*table, number);
    ASSERT_FALSE(image.empty());
    // For example record 26 is the first of the second call: 25 / 25 + 1 gives 2 for AGE, and 25 %
    // 25 gives 0 for HEIGHT.
    EXPECT_EQ(layout.number(image.data(), 1), (number - 1) / kPerCall + 1) << number;
    EXPECT_EQ(layout.number(image.data(), 3), (number - 1) % kPerCall) << number;
  }
  // The lost call used up no numbers; the next append goes directly after the last whole call.
  EXPECT_EQ(appendOk(*table, townImage(table->spec(), 1)), count + 1);
}

// Codes a child reports, one int32_t each, through a pipe.
class ChildReport {
 public:
  // The object has to be made before the fork, so that parent and child share the same pipe.
  ChildReport() { EXPECT_EQ(pipe(ends_), 0); }
  ~ChildReport() {
    close(ends_[0]);
    close(ends_[1]);
  }
  void send(int32_t code) {
    // A code that cannot be sent ends the child with 99, which the parent's check of the exit code
    // reports.
    if (write(ends_[1], &code, sizeof code) != sizeof code) _exit(99);
  }
  // Everything sent, once the child is gone.
  std::vector<int32_t> received() {
    // The parent holds a write end too, and read gives end of file only when the last one is
    // closed. Call this once and after the child has exited; the few codes a child sends fit in
    // the pipe's buffer meanwhile.
    close(ends_[1]);
    ends_[1] = -1;
    std::vector<int32_t> codes;
    int32_t code;
    while (read(ends_[0], &code, sizeof code) == sizeof code) codes.push_back(code);
    return codes;
  }

 private:
  int ends_[2] = {-1, -1};
};

// The same spill into the file as a long call makes, in a process that may
// write only a little more than the file holds: the call fails whole.
TEST_F(SqliteStorageTest, AFullDiskAnswersStorageFullAndKeepsOnlyWholeWrites) {
  makeTown(2);
  auto sizeOf = [](const std::string& path) {
    std::error_code error;
    auto size = fs::file_size(path, error);
    return error ? 0 : static_cast<rlim_t>(size);
  };
  // Leaves 64 KiB above the present size. The limit holds for the size of any one file the child
  // writes, so it also bounds the write-ahead log.
  rlim_t limit = sizeOf(file()) + 64 * 1024;
  ChildReport report;
  pid_t child = forkChild([&] {
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
    struct rlimit cap = {limit, limit};
    // Set in the child, so the parent can still open and check the file without the limit.
    if (setrlimit(RLIMIT_FSIZE, &cap) != 0) return 1;
    // A cache of 1 MiB: the first call fits in it, the second does not.
    SqliteOptions options;
    options.root = root();
    options.cacheKilobytes = 1024;
    std::unique_ptr<SqliteStorage> storage = std::make_unique<SqliteStorage>(options);
    std::shared_ptr<TableStorage> table;
    if (!storage->find("LIB1", "TOWN", &table).ok() || table == nullptr) return 2;
    TableSpec spec = table->spec();
    // A call of records that fit in SQLite's cache: the commit fails.
    if (!storage->beginCall().ok()) return 3;
    Status failure;
    for (int32_t n = 0; n < 10000 && failure.ok(); ++n) {
      std::vector<uint8_t> image = imageOf(spec, {double(n), "Call " + std::to_string(n), 1.0, "c"});
      int32_t number = 0;
      failure = table->append(image.data(), &number);
    }
    // Expected to be 0: the 10000 appends stay in the cache, and the end of the call is the first
    // to find no room.
    report.send(failure.code());
    report.send(storage->endCall().code());
    // A call of more than the cache holds: a write spills into the file and
    // fails, and so does every later write of the call and its end.
    if (!storage->beginCall().ok()) return 4;
    failure = Status();
    // The 500000 is only a bound; the loop stops at the first append that fails.
    for (int32_t n = 0; n < 500000 && failure.ok(); ++n) {
      std::vector<uint8_t> image = imageOf(spec, {double(n), "Spill " + std::to_string(n), 1.0, "s"});
      int32_t number = 0;
      failure = table->append(image.data(), &number);
    }
    report.send(failure.code());
    std::vector<uint8_t> late = townImage(spec, 1);
    int32_t lateNumber = 0;
    // An append after the failed one, in the same call. Were it accepted, the call could end up
    // keeping a part of its writes.
    report.send(table->append(late.data(), &lateNumber).code());
    report.send(storage->endCall().code());
    // Single appends outside a call, each kept at once, until one fails.
    failure = Status();
    int32_t kept = 0;
    for (int32_t n = 0; n < 2000 && failure.ok(); ++n) {
      std::vector<uint8_t> image = imageOf(spec, {double(n), std::string(12, 'W'), 0.0, "w"});
      int32_t number = 0;
      failure = table->append(image.data(), &number);
      // Counts the appends that answered ok. The parent expects exactly these in the file, so an
      // append that failed but was kept would show up as well.
      if (failure.ok()) ++kept;
    }
    report.send(failure.code());
    report.send(kept);
    return 0;
  });
  ASSERT_GT(child, 0);
  ASSERT_EQ(waitExit(child), 0);
  std::vector<int32_t> codes = report.received();
  // The seven codes in the order sent: the appends that fit and their commit, the spill, a late
  // write, the end of that call, the failing single append, and the number kept.
  ASSERT_EQ(codes.size(), 7u);
  const int32_t full = host::kRawStorageFull;
  EXPECT_EQ(codes[0], 0);
  EXPECT_EQ(codes[1], full) << "the commit";
  EXPECT_EQ(codes[2], full) << "the spill";
  EXPECT_EQ(codes[3], full) << "a write after the spill";
  EXPECT_EQ(codes[4], full) << "the end of the call";
  EXPECT_EQ(codes[5], full) << "a single append";
  int32_t kept = codes[6];
  EXPECT_GT(kept, 0);

  EXPECT_EQ(query(file(), "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  std::unique_ptr<SqliteStorage> storage = open();
  std::shared_ptr<TableStorage> table = find(*storage, "LIB1", "TOWN");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->physicalCount(), 2 + kept) << "none of the call, every single append that answered 0";
  EXPECT_EQ(table->logicalCount(), 2 + kept);
  EXPECT_EQ(readImage(*table, 2), townImage(table->spec(), 2));
  for (int32_t n = 0; n < kept; ++n) {
    // Record 3 + n has AGE n, because records 1 and 2 were there before and the failed calls used
    // up no numbers.
    EXPECT_EQ(readImage(*table, 3 + n), imageOf(table->spec(), {double(n), std::string(12, 'W'), 0.0, "w"}));
  }
  EXPECT_EQ(forwardNumbers(*table).size(), static_cast<size_t>(2 + kept));
}

TEST_F(SqliteStorageTest, AReadOnlyFileIsReadAndAnswersReadOnlyToWrites) {
  makeTown(2);
  {
    // The lock file is there already, as once any handle has opened the table.
    std::unique_ptr<SqliteStorage> storage = open();
    find(*storage, "LIB1", "TOWN")->openLocks()->holdOpen(false);
  }
  // Others may make the WAL files beside it; the database itself is read-only.
  ASSERT_EQ(chmod(root().c_str(), 0777), 0);
  ASSERT_EQ(chmod(file().c_str(), 0444), 0);
  ChildReport report;
  // The child gives up its group before its user, since it could no longer change the group once
  // it is not root.
  pid_t child = forkChild([&] {
    // Root writes any file: the child runs as nobody, as a server would.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 1;
    std::unique_ptr<SqliteStorage> storage = open();
    std::shared_ptr<TableStorage> table;
    Status found = storage->find("LIB1", "TOWN", &table);
    report.send(found.code());
    // Stops with exit code 0 on purpose: the code has been sent, and the comparison in the parent
    // then shows it in a list that is too short.
    if (!found.ok() || table == nullptr) return 0;
    std::vector<uint8_t> image = townImage(table->spec(), 1);
    bool live = false;
    report.send(table->openCursor()->read(1, &live, image.data()).code());
    int32_t number = 0;
    report.send(table->append(image.data(), &number).code());
    report.send(table->rewrite(1, image.data()).code());
    report.send(table->setLabel("x").code());
    report.send(storage->create(townSpec("LIB1", "NEW"), &table).code());
    // The refused create was handed &table, so the test does not count on what that pointer holds
    // now and finds TOWN again.
    std::shared_ptr<TableStorage> again;
    storage->find("LIB1", "TOWN", &again);
    // Beginning and ending a call write nothing and must succeed on a read-only file; just the
    // remove between them is refused.
    report.send(storage->beginCall().code());
    report.send(again->remove(1).code());
    report.send(storage->endCall().code());
    std::unique_ptr<HandleLocks> locks = again->openLocks();
    report.send(locks->holdOpen(false).code());
    report.send(again->physicalCount());
    return 0;
  });
  ASSERT_GT(child, 0);
  ASSERT_EQ(waitExit(child), 0);
  const int32_t readOnly = host::kRawStorageReadOnly;
  // In order: find, read, append, rewrite, setLabel, create, beginCall, remove, endCall, holdOpen
  // and last the physical count, which is 2.
  EXPECT_EQ(report.received(),
            (std::vector<int32_t>{0, 0, readOnly, readOnly, readOnly, readOnly, 0, readOnly, 0, 0, 2}));
  chmod(file().c_str(), 0644);
  std::unique_ptr<SqliteStorage> storage = open();
  std::shared_ptr<TableStorage> table = find(*storage, "LIB1", "TOWN");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->physicalCount(), 2);
  EXPECT_EQ(forwardNumbers(*table), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(table->spec().label, "");
}

#endif  // __linux__

// ---- Out of memory ----

// The files every sweep starts from: LIB1.TOWN with records 1 to 3, 2
// deleted, and LIB1.EMPTY with no columns.
class SqliteOutOfMemoryTest : public SqliteStorageTest {
 protected:
  // What an operation works on: a storage over a copy of the files, with the
  // two tables found (their files open) before any allocation fails, and
  // held across a failure as the engine holds them.
  struct Subject {
    // Works on a copy, so that a run which spoils its files does not touch the ones the next run
    // starts from.
    explicit Subject(const std::string& files) : copy(memoryBackedDirectory()) {
      fs::copy(files, copy.path(), fs::copy_options::recursive);
      storage = std::make_unique<SqliteStorage>(copy.path());
      EXPECT_TRUE(isOk(storage->find("LIB1", "TOWN", &town)));
      EXPECT_TRUE(isOk(storage->find("LIB1", "EMPTY", &empty)));
    }
    // Declared first and so destroyed last: the tables and the storage are gone, and their files
    // closed, before the directory is removed.
    TemporaryDirectory copy;
    std::unique_ptr<SqliteStorage> storage;
    std::shared_ptr<TableStorage> town;
    std::shared_ptr<TableStorage> empty;
  };
  using Act = std::function<Status(Subject&)>;

  void SetUp() override {
    // unavailable() gives the reason why allocations cannot be failed here, or an empty text when
    // they can. Skipping in SetUp keeps the test's body from running.
    if (!SqliteAllocationFailures::unavailable().empty()) {
      GTEST_SKIP() << SqliteAllocationFailures::unavailable();
    }
    makeTown(3);
    // This storage goes at the end of SetUp, so it does not have the files open while Subject
    // copies them.
    std::unique_ptr<SqliteStorage> storage = open();
    ASSERT_TRUE(isOk(find(*storage, "LIB1", "TOWN")->remove(2)));
    TableSpec empty = townSpec("LIB1", "EMPTY");
    empty.columns.clear();
    create(*storage, empty);
  }

  // What the files hold, read through a storage of its own.
  static std::string contents(const std::string& directory) {
    SqliteStorage storage(directory);
    std::vector<std::pair<std::string, std::string>> names;
    EXPECT_TRUE(isOk(storage.list(&names)));
    std::string text;
    for (const auto& [library, member] : names) {
      std::shared_ptr<TableStorage> table = find(storage, library, member);
      if (table == nullptr) continue;
      const TableSpec& spec = table->spec();
      // The date goes in as its bits, so that the comparison of two texts is exact and does not
      // depend on how a number is printed.
      text += library + "." + member + " '" + spec.label + "' " + std::to_string(table->physicalCount()) +
              "/" + std::to_string(table->logicalCount()) + " modified " + bitsOf(spec.dateModified) + ":";
      for (const ColumnSpec& column : spec.columns) text += " " + column.name;
      text += "\n";
      host::RecordLayout layout(spec.columns);
      for (int32_t number = 1; number <= table->physicalCount(); ++number) {
        bool live = false;
        // The extra byte keeps data() a usable address for EMPTY, whose records have length 0. It
        // is left out of the text below.
        std::vector<uint8_t> image(static_cast<size_t>(layout.recordLength()) + 1);
        EXPECT_TRUE(isOk(table->openCursor()->read(number, &live, image.data())));
        // Deleted records are written out with their bytes too, so a failure that damaged one of
        // them would show.
        text += std::to_string(number) + (live ? " " : " deleted ") +
                std::string(reinterpret_cast<const char*>(image.data()), image.size() - 1) + "\n";
      }
    }
    return text;
  }

  // The held TOWN agrees with the file: its counts after beginCall, and the
  // number its next append gets.
  static void expectTownFollowsTheFile(Subject& subject, int64_t nth) {
    // Acts that drop or replace TOWN let go of the pointer first, which leaves nothing here to
    // check.
    if (subject.town == nullptr) return;
    std::unique_ptr<SqliteStorage> fresh = std::make_unique<SqliteStorage>(subject.copy.path());
    std::shared_ptr<TableStorage> town = find(*fresh, "LIB1", "TOWN");
    if (town == nullptr) return;  // dropped
    ASSERT_TRUE(isOk(subject.storage->beginCall())) << nth;
    EXPECT_EQ(subject.town->physicalCount(), town->physicalCount()) << nth;
    EXPECT_EQ(subject.town->logicalCount(), town->logicalCount()) << nth;
    // This append changes the copy, so the function may run only after the caller has compared the
    // files.
    EXPECT_EQ(appendOk(*subject.town, townImage(town->spec(), 7)), town->physicalCount() + 1) << nth;
    EXPECT_TRUE(isOk(subject.storage->endCall())) << nth;
  }

  // Fails SQLite's 1st, 2nd, ... allocation in `act` until a run makes no
  // failure. A failing run answers kRawNoStorage and leaves the files as
  // they were, or as one of `partial` leaves them (a call keeps the writes
  // before the one that failed); `act` then runs again on the same storage
  // and tables, unless `once`, and leaves what a run without failures leaves.
  void sweep(const char* what, const Act& act, const std::vector<Act>& partial = {}, bool once = false) {
    SCOPED_TRACE(what);
    // The states a failing run may leave behind. The first is the untouched files; each partial
    // act, run without failures on a copy of its own, adds one more.
    std::vector<std::string> allowed = {contents(root())};
    for (const Act& part : partial) {
      Subject subject(root());
      ASSERT_TRUE(isOk(part(subject)));
      allowed.push_back(contents(subject.copy.path()));
    }
    std::string after;
    {
      Subject subject(root());
      ASSERT_TRUE(isOk(act(subject)));
      after = contents(subject.copy.path());
    }
    // If the act changed nothing, the untouched files would pass for a finished run and the
    // comparisons below would prove nothing.
    ASSERT_NE(after, allowed[0]) << "the operation changes nothing to check";
    int64_t failed = 0;
    for (int64_t nth = 1; nth < 100000; ++nth) {
      // A new copy for each allocation. It is opened before failNth, so the allocations counted
      // are the act's own.
      Subject subject(root());
      SqliteAllocationFailures::failNth(nth);
      Status status = act(subject);
      // Failures are switched off before anything is checked, because reading the files back
      // allocates as well.
      SqliteAllocationFailures::clear();
      // No failure was made, so the act needs fewer than nth allocations and the numbers before
      // this one have covered them all.
      if (SqliteAllocationFailures::injected() == 0) {
        EXPECT_TRUE(isOk(status)) << "with no failure left to make";
        break;
      }
      ++failed;
      std::string left = contents(subject.copy.path());
      // SQLite can do without some allocations, so an ok status is accepted, but then the result
      // has to be complete.
      if (status.ok()) {
        EXPECT_EQ(left, after) << "SQLite got by without allocation " << nth;
      } else {
        EXPECT_TRUE(hasCode(status, host::kRawNoStorage)) << "allocation " << nth;
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), left), allowed.end())
            << "allocation " << nth << " (" << status.reason() << ") left:\n" << left;
        // The repeat uses the storage and tables that went through the failure. It shows that no
        // open transaction or broken statement was left behind in them.
        if (!once) {
          EXPECT_TRUE(isOk(act(subject))) << "again after allocation " << nth;
          EXPECT_EQ(contents(subject.copy.path()), after) << "again after allocation " << nth;
        }
      }
      expectTownFollowsTheFile(subject, nth);
      // One failed check ends the sweep, since the later allocations would mostly report the same
      // thing again.
      if (HasFailure()) break;
    }
    // A sweep in which nothing was failed would pass without testing anything.
    EXPECT_GT(failed, 0) << "no allocation was failed";
  }
};

TEST_F(SqliteOutOfMemoryTest, AppendAndItsCommit) {
  sweep("append", [](Subject& subject) {
    int32_t number = 0;
    // A missing value, a text that is longer in UTF-8 than in Latin-1 and a negative zero, so that
    // more than plain numbers and ASCII meets the failures.
    std::vector<uint8_t> image = imageOf(townSpec(), {host::missingValue('Z'), "\xE9t\xE9", -0.0, "n"});
    return subject.town->append(image.data(), &number);
  });
}

TEST_F(SqliteOutOfMemoryTest, RewriteAndRemove) {
  sweep("rewrite", [](Subject& subject) {
    std::vector<uint8_t> image = imageOf(townSpec(), {1.0, "Rewritten", 2.0, "r"});
    return subject.town->rewrite(3, image.data());
  });
  sweep("remove", [](Subject& subject) { return subject.town->remove(1); }, {}, true);
}

TEST_F(SqliteOutOfMemoryTest, CatalogChanges) {
  sweep("setLabel", [](Subject& subject) { return subject.town->setLabel("Label"); });
  sweep("setDateModified", [](Subject& subject) { return subject.town->setDateModified(12345.5); });
  sweep("setColumn", [](Subject& subject) {
    // Starts from the definition the table holds at that moment and sets a fixed name, so running
    // it again after a failure ends in the same state.
    ColumnSpec column = subject.town->spec().columns[1];
    column.name = "RENAMED";
    return subject.town->setColumn(2, column);
  });
  sweep("setColumns", [](Subject& subject) {
    return subject.empty->setColumns({numericColumn("X"), textColumn("Y", 3)});
  }, {}, true);
}

TEST_F(SqliteOutOfMemoryTest, CreateAndDrop) {
  sweep("create in a new file", [](Subject& subject) {
    // LIB2 has no file yet, so the failures also strike while the file and its catalog are being
    // made. A failed try must leave no table that list() would report.
    std::shared_ptr<TableStorage> table;
    return subject.storage->create(townSpec("LIB2", "NEW"), &table);
  });
  sweep("create in place of another", [](Subject& subject) {
    TableSpec spec = townSpec();
    spec.columns = {textColumn("ONLY", 2)};
    // On a second run the pointer is already null and this does nothing.
    subject.town.reset();  // the engine lets go of a table it replaces
    std::shared_ptr<TableStorage> table;
    return subject.storage->create(spec, &table);
  });
  sweep("drop", [](Subject& subject) {
    subject.town.reset();
    return subject.storage->drop("LIB1", "TOWN");
  });
}

TEST_F(SqliteOutOfMemoryTest, ACallOfSeveralWrites) {
  // The call's writes, as far as `steps` of them; the host always ends a call.
  auto call = [](int steps) {
    return [steps](Subject& subject) {
      // A failure stops the steps after it through the status.ok() tests, but endCall runs in
      // either case, and so the writes already made are committed.
      Status status = subject.storage->beginCall();
      std::vector<uint8_t> image = townImage(townSpec(), 4);
      int32_t number = 0;
      // Reads first: the call's read snapshot gives way to its write.
      bool live = false;
      std::unique_ptr<StorageCursor> cursor = subject.town->openCursor();
      if (status.ok()) status = cursor->next(0, &number, image.data());
      if (status.ok()) status = cursor->read(2, &live, image.data());
      // The reads above wrote into the same buffer, so the image to append has to be made again.
      image = townImage(townSpec(), 4);
      if (status.ok() && steps >= 1) status = subject.town->append(image.data(), &number);
      if (status.ok() && steps >= 2) status = subject.town->remove(3);
      if (status.ok() && steps >= 3) status = subject.town->setDateModified(5.0);
      Status ended = subject.storage->endCall();
      // The first failure is the one answered, even if the call then ends well; the result of
      // endCall counts when the steps succeeded.
      return status.ok() ? ended : status;
    };
  };
  // A failed run may leave nothing, the append alone, or the append and the remove, in that order;
  // a remove without the append is not allowed. It runs once because the append may have been
  // kept, and a repeat would add a second one.
  sweep("a call", call(3), {call(1), call(2)}, true);
}

// Opening a library file, and list(), which changes nothing: a failure
// answers kRawNoStorage, and the same storage succeeds right afterwards.
TEST_F(SqliteOutOfMemoryTest, OpeningAndListing) {
  for (bool listing : {false, true}) {
    SCOPED_TRACE(listing ? "list" : "find");
    int64_t failed = 0;
    for (int64_t nth = 1;; ++nth) {
      // A new storage for each allocation, because opening the library file is the thing to be
      // failed. It works on the fixture's own files, which these operations do not change.
      SqliteStorage storage(root());
      std::vector<std::pair<std::string, std::string>> names;
      std::shared_ptr<TableStorage> table;
      SqliteAllocationFailures::failNth(nth);
      Status status = listing ? storage.list(&names) : storage.find("LIB1", "TOWN", &table);
      SqliteAllocationFailures::clear();
      if (SqliteAllocationFailures::injected() == 0) {
        EXPECT_TRUE(isOk(status));
        break;
      }
      ++failed;
      if (!status.ok()) {
        EXPECT_TRUE(hasCode(status, host::kRawNoStorage)) << nth;
      }
      // The same storage tries again with failures off. A library file that was left half open by
      // the failed try would show here.
      ASSERT_TRUE(isOk(storage.list(&names))) << nth;
      // TOWN and EMPTY. The vector may still hold names from the first try, so the listing has to
      // replace them and not add to them.
      EXPECT_EQ(names.size(), 2u) << nth;
      ASSERT_TRUE(isOk(storage.find("LIB1", "TOWN", &table))) << nth;
      ASSERT_NE(table, nullptr);
      EXPECT_EQ(table->physicalCount(), 3) << nth;
    }
    EXPECT_GT(failed, 0);
  }
}

// Moves change nothing: a failing move answers kRawNoStorage, and the same
// cursor moves right afterwards.
TEST_F(SqliteOutOfMemoryTest, Moves) {
  const TableSpec spec = townSpec();
  std::vector<uint8_t> image(static_cast<size_t>(host::RecordLayout(spec.columns).recordLength()));
  int64_t failed = 0;
  for (int64_t nth = 1;; ++nth) {
    SqliteStorage storage(root());
    std::shared_ptr<TableStorage> table = find(storage, "LIB1", "TOWN");
    ASSERT_NE(table, nullptr);
    // Opened before failures are switched on, so that they strike the moves alone.
    std::unique_ptr<StorageCursor> cursor = table->openCursor();
    int32_t forward = 0;
    int32_t backward = 0;
    bool live = true;
    SqliteAllocationFailures::failNth(nth);
    Status status = cursor->next(1, &forward, image.data());
    // Starting from the largest number finds the last live record, which is 3. The move before it
    // also ends on 3, since record 2 is deleted and skipped.
    if (status.ok()) status = cursor->previous(std::numeric_limits<int32_t>::max(), &backward, image.data());
    if (status.ok()) status = cursor->read(2, &live, image.data());
    SqliteAllocationFailures::clear();
    if (SqliteAllocationFailures::injected() == 0) {
      EXPECT_TRUE(isOk(status));
      EXPECT_EQ(forward, 3);
      EXPECT_EQ(backward, 3);
      EXPECT_FALSE(live);
      break;
    }
    ++failed;
    // SQLite managed without that allocation, so there is no failed move to recover from.
    if (status.ok()) continue;
    EXPECT_TRUE(hasCode(status, host::kRawNoStorage)) << nth;
    // The cursor that just failed is used again, not a new one. The image is compared too, as a
    // move that failed may have left the buffer partly written.
    ASSERT_TRUE(isOk(cursor->next(1, &forward, image.data()))) << nth;
    EXPECT_EQ(forward, 3) << nth;
    EXPECT_EQ(image, townImage(spec, 3)) << nth;
    ASSERT_TRUE(isOk(cursor->read(2, &live, image.data()))) << nth;
    EXPECT_FALSE(live);
    // Record 2 is deleted but still gives its old image, as it does without any failure.
    EXPECT_EQ(image, townImage(spec, 2)) << nth;
  }
  EXPECT_GT(failed, 0);
}

}  // namespace
}  // namespace qor::test
