// qords --engine memory: the root's table files loaded when a command
// starts, what it changed written back when it ends, every other file left
// as it was, and files that do not load stopping the command.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>

#include "host/host.h"
#include "host/storage/memory/memory_storage.h"
#include "host/table_files/table_file.h"
#include "qords/client/command_error.h"
#include "qords/client/table_file_root.h"
#include "tests/qords/qords_fixture.h"

namespace qor::test {
namespace {

namespace fs = std::filesystem;

const char* const kOtherTable =
    "QTAB 1\n"
    "# kept as it is written: a rewrite would drop this comment\n"
    "table library=WORK member=OTHER label='Another table' created=2030175000 "
    "modified=2030175000\n"
    "column name=Code type=char length=3\n"
    "record 'A1'\n";

// A file's bytes and modification time.
struct FileState {
  std::string text;
  fs::file_time_type modified;
  // Bytes and time are both compared, so a file rewritten with the very same text still counts as
  // changed.
  bool operator==(const FileState&) const = default;
};

FileState stateOf(const std::string& path) { return {readText(path), fs::last_write_time(path)}; }

// A table file's text with its dates, which are the time of the run, left out.
std::string withoutDates(const std::string& text) {
  // The $1 in the replacement keeps the attribute's name: created=2030175000 becomes
  // created=(date). Without this the expected files would match in one run and fail in the next.
  static const std::regex kDates("(created|modified)=[0-9.]+");
  return std::regex_replace(text, kDates, "$1=(date)");
}

// A root holding the sample table (class.qtab) and WORK.OTHER (other.qtab),
// both written long ago, so that a rewrite shows in their times.
class MemoryEngineTest : public QordsTest {
 protected:
  // The base constructor has already made the root and put DEMO.sqlite in it; these two files join
  // it. Their times are moved back 400 days because a rewrite right after the setup could
  // otherwise carry the same time stamp on a file system with coarse times.
  MemoryEngineTest() {
    writeText(classFile(), readText("demo/sample.qtab"));
    writeText(otherFile(), kOtherTable);
    for (const std::string& path : {classFile(), otherFile()}) {
      fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
    }
  }

  // Runs `qords --root ROOT --engine memory ARGUMENTS...`.
  QordsRun runMemory(std::vector<std::string> arguments) {
    // The engine option goes in front of the command's name, and run() puts --root before both.
    // The vector is a copy, so the caller's arguments stay as they were.
    arguments.insert(arguments.begin(), {"--engine", "memory"});
    return run(arguments);
  }

  std::string classFile() const { return file("class.qtab"); }
  // The names of the root's files, sorted.
  std::vector<std::string> fileNames() const {
    // A directory is iterated in no specified order, so the names are sorted before two listings
    // are compared.
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(root())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string otherFile() const { return file("other.qtab"); }
};

TEST_F(MemoryEngineTest, EveryTableFileOfTheRootIsLoaded) {
  QordsRun result = runMemory({"tables"});
  EXPECT_EQ(result.code, 0) << result.err;
  EXPECT_EQ(result.out, expectedOutput("memory_tables.txt", result.out));
}

class UnchangedFilesTest : public MemoryEngineTest,
                           public ::testing::WithParamInterface<std::vector<std::string>> {};

// The command's exit code is left unchecked because some of the parameters are commands that are
// refused. Comparing the names as well catches a file that a refused create might leave behind,
// such as WORK.NEW.qtab.
TEST_P(UnchangedFilesTest, KeepTheirBytesAndTime) {
  FileState classBefore = stateOf(classFile());
  FileState otherBefore = stateOf(otherFile());
  std::vector<std::string> namesBefore = fileNames();
  runMemory(GetParam());
  EXPECT_EQ(stateOf(classFile()), classBefore);
  EXPECT_EQ(stateOf(otherFile()), otherBefore);
  EXPECT_EQ(fileNames(), namesBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, UnchangedFilesTest,
    ::testing::Values(std::vector<std::string>{"tables"},
                      std::vector<std::string>{"describe", "DEMO.CLASS"},
                      std::vector<std::string>{"describe", "WORK.OTHER", "-o", "json"},
                      // refused: nothing changed
                      std::vector<std::string>{"alter", "DEMO.CLASS", "Nope", "--label", "x"},
                      std::vector<std::string>{"create", "WORK.OTHER", "-c", "A num"},
                      std::vector<std::string>{"create", "WORK.NEW", "-c", "A num format=XYZ."}));

// A change to DEMO.CLASS: class.qtab then holds the expected text, the
// next session sees it, and other.qtab is left alone.
struct ClassChange {
  // Goes into the name of the expected file (label gives memory_class_label.qtab) and into the
  // test's name, so it must be unique in the suite and made of characters GoogleTest takes in a
  // name.
  const char* title;
  std::vector<std::string> arguments;
  std::vector<std::string> check;  // a command whose output shows the change
  std::string shown;               // a line of that output
};

void PrintTo(const ClassChange& change, std::ostream* out) { *out << change.title; }

class ChangedFileTest : public MemoryEngineTest,
                        public ::testing::WithParamInterface<ClassChange> {};

TEST_P(ChangedFileTest, IsWrittenBackAndOnlyIt) {
  const ClassChange& change = GetParam();
  FileState otherBefore = stateOf(otherFile());
  QordsRun result = runMemory(change.arguments);
  EXPECT_EQ(result.code, 0) << result.err;
  // The dates are taken out before expectedOutput sees the text, so an update of the expected file
  // also stores it without them.
  std::string text = withoutDates(readText(classFile()));
  EXPECT_EQ(text, expectedOutput(std::string("memory_class_") + change.title + ".qtab", text));
  EXPECT_EQ(stateOf(otherFile()), otherBefore);

  // This run builds its tables from the root's files again, so the change shows here if it reached
  // class.qtab and not merely the first run's memory.
  QordsRun check = runMemory(change.check);
  EXPECT_EQ(check.code, 0) << check.err;
  EXPECT_NE(check.out.find(change.shown), std::string::npos) << check.out;
}

// The spacing in the last string counts, since it is searched for as it stands. The alter case
// looks for the column under its new name, Years, and expects the label Age in years although the
// command gives no label.
INSTANTIATE_TEST_SUITE_P(
    Commands, ChangedFileTest,
    ::testing::Values(
        ClassChange{"label", {"label", "DEMO.CLASS", "Class 4B's pupils"},
                    {"tables"}, "DEMO.CLASS  Class 4B's pupils"},
        ClassChange{"type", {"type", "DEMO.CLASS", "PUPILS"}, {"tables"}, "PUPILS"},
        ClassChange{"alter",
                    {"alter", "DEMO.CLASS", "Age", "--name", "Years", "--format", "F4.1"},
                    {"describe", "DEMO.CLASS"},
                    "3  Years   num        8  Age in years   F4.1"},
        ClassChange{"replaced",
                    {"create", "DEMO.CLASS", "--replace", "-c", "Code char(3) label=Code"},
                    {"describe", "DEMO.CLASS"},
                    "1  Code  char       3  Code"}),
    [](const ::testing::TestParamInfo<ClassChange>& param) { return param.param.title; });

TEST_F(MemoryEngineTest, ANewTableGetsAFileNamedAfterIt) {
  FileState classBefore = stateOf(classFile());
  QordsRun result =
      runMemory({"create", "WORK.PUPILS", "--label", "New", "-c", "Name char(8)", "-c", "Age num"});
  EXPECT_EQ(result.code, 0) << result.err;
  // The file name is the library, a dot, the member and .qtab. The fixture's class.qtab shows that
  // a file already there may be named otherwise, and a rewrite keeps that name.
  std::string text = withoutDates(readText(file("WORK.PUPILS.qtab")));
  EXPECT_EQ(text, expectedOutput("memory_new_table.qtab", text));
  EXPECT_EQ(stateOf(classFile()), classBefore);
  QordsRun tables = runMemory({"tables", "WORK"});
  EXPECT_NE(tables.out.find("WORK.PUPILS  New"), std::string::npos) << tables.out;
}

// A file that does not load stops every command, whatever it would do,
// and no file changes.
struct DamagedFile {
  const char* title;
  const char* name;
  std::string text;
  std::string message;  // after "qords: error: cannot load ROOT/NAME: "
};

void PrintTo(const DamagedFile& damaged, std::ostream* out) { *out << damaged.title; }

class DamagedFileTest : public MemoryEngineTest,
                        public ::testing::WithParamInterface<DamagedFile> {};

TEST_P(DamagedFileTest, StopsTheCommandNamingFileAndLine) {
  const DamagedFile& damaged = GetParam();
  std::string path = file(damaged.name);
  writeText(path, damaged.text);
  FileState classBefore = stateOf(classFile());
  FileState otherBefore = stateOf(otherFile());
  FileState damagedBefore = stateOf(path);
  // ROOT stands for the root's path in the parameters, because they are built before the test has
  // its temporary directory.
  std::string message = std::regex_replace(damaged.message, std::regex("ROOT"), root());
  // One command that reads, one that changes a table and one that makes one: all three must stop
  // at loading with code 3, before any output. The damaged file stays in place between them.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"tables"},
        std::vector<std::string>{"label", "DEMO.CLASS", "x"},
        std::vector<std::string>{"create", "WORK.NEW", "-c", "A num"}}) {
    QordsRun result = runMemory(arguments);
    EXPECT_EQ(result.code, 3) << arguments.front();
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "qords: error: cannot load " + path + ": " + message + "\n");
  }
  EXPECT_EQ(stateOf(classFile()), classBefore);
  EXPECT_EQ(stateOf(otherFile()), otherBefore);
  EXPECT_EQ(stateOf(path), damagedBefore);
  EXPECT_FALSE(fs::exists(file("WORK.NEW.qtab")));
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedFileTest,
    ::testing::Values(
        DamagedFile{"Version", "a.qtab", "QTAB 2\n", "line 1: version 2 is not supported (only 1)"},
        DamagedFile{"Record", "bad.qtab",
                    "QTAB 1\ntable member=BAD\ncolumn name=A type=num\nrecord 1\nrecord x\n",
                    "line 5: column A needs a number or a missing value, not 'x'"},
        DamagedFile{"Empty", "empty.qtab", "", "the file is empty: it must start with QTAB 1"},
        DamagedFile{"SameTableTwice", "zz.qtab",
                    "QTAB 1\ntable library=demo member=class\ncolumn name=A type=num\n",
                    "it holds demo.class, which ROOT/class.qtab holds too"}),
    [](const ::testing::TestParamInfo<DamagedFile>& param) { return param.param.title; });

// The class itself, with the engine's own operations, for what no command
// does yet (dropping a table) and what a save must not do twice.
class TableFileRootTest : public MemoryEngineTest {};

TEST_F(TableFileRootTest, ADroppedTablesFileGoesAndASecondSaveWritesNothing) {
  FileState otherBefore = stateOf(otherFile());
  host::Host host(std::make_unique<host::MemoryStorage>());
  // Constructing this fills the engine from the root's files, which is why DEMO.CLASS can be
  // dropped on the next line. It is declared after the host whose engine it was given, so it is
  // destroyed first.
  qords::TableFileRoot files(host.engine(), root());
  host.engine().dropTable("DEMO", "CLASS");
  host::loadTable(host.engine(), "QTAB 1\ntable library=WORK member=NEW\ncolumn name=A type=num\n");
  files.save();
  EXPECT_FALSE(fs::exists(classFile()));
  EXPECT_EQ(stateOf(otherFile()), otherBefore);
  ASSERT_TRUE(fs::exists(file("WORK.NEW.qtab")));

  // Setting the time back a day makes a second write show even if it produced the same bytes
  // within the same clock tick.
  fs::last_write_time(file("WORK.NEW.qtab"),
                      fs::file_time_type::clock::now() - std::chrono::hours(24));
  FileState newBefore = stateOf(file("WORK.NEW.qtab"));
  files.save();
  EXPECT_EQ(stateOf(file("WORK.NEW.qtab")), newBefore);
  EXPECT_EQ(stateOf(otherFile()), otherBefore);
}

TEST_F(TableFileRootTest, ANewTableDoesNotTakeTheFileOfAnother) {
  // A file named like the new table's file, holding another table.
  writeText(file("WORK.NEW.qtab"),
            "QTAB 1\ntable library=WORK member=ELSE\ncolumn name=B type=num\n");
  FileState elseBefore = stateOf(file("WORK.NEW.qtab"));
  host::Host host(std::make_unique<host::MemoryStorage>());
  // The file above is in the root before this is made, so its name is taken when save() picks one,
  // and the new table goes to WORK.NEW.2.qtab.
  qords::TableFileRoot files(host.engine(), root());
  host::loadTable(host.engine(), "QTAB 1\ntable library=WORK member=NEW\ncolumn name=A type=num\n");
  files.save();
  EXPECT_EQ(stateOf(file("WORK.NEW.qtab")), elseBefore);
  EXPECT_NE(readText(file("WORK.NEW.2.qtab")).find("member=NEW "), std::string::npos);
}

TEST_F(TableFileRootTest, AFileThatCannotBeWrittenIsNamedAndTheOthersAreStillSaved) {
  host::Host host(std::make_unique<host::MemoryStorage>());
  qords::TableFileRoot files(host.engine(), root());
  host::loadTable(host.engine(), "QTAB 1\ntable library=WORK member=NEW\ncolumn name=A type=num\n");
  host::loadTable(host.engine(), "QTAB 1\ntable library=WORK member=ZED\ncolumn name=A type=num\n");
  // A directory where the first new table's file would go.
  fs::create_directory(file("WORK.NEW.qtab"));
  // The directory was made after the root was loaded, so it gets in the way of the save and not of
  // the load.
  try {
    files.save();
    FAIL() << "the save did not fail";
  } catch (const qords::CommandError& e) {
    EXPECT_EQ(e.code(), qords::ExitCode::kSystem);
    // rfind with position 0 matches at the start or not at all, which makes this a prefix test;
    // the reason that follows the table's name is not compared.
    EXPECT_EQ(std::string(e.what()).rfind("the session's changes are not all saved: WORK.NEW: ", 0),
              0u)
        << e.what();
  }
  EXPECT_TRUE(fs::exists(file("WORK.ZED.qtab")));
}

}  // namespace
}  // namespace qor::test
