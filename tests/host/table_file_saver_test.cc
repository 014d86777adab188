// Saving a table file: the target is always the old file or the whole new
// one, and a failed save leaves no temporary file beside it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host/table_files/table_file.h"
#include "tests/support/engine_fixture.h"

namespace qor::test {
namespace {

namespace fs = std::filesystem;
using host::SaveFaults;
using host::Table;
using host::TableFileError;

// Reads in binary mode, so line ends are not translated and the comparisons hold byte for byte.
std::string contentsOf(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

class TableFileSaverTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    // A folder of the test's own, made where no other run has one.
    std::random_device random;
    for (int attempt = 0; attempt < 100 && folder_.empty(); ++attempt) {
      fs::path candidate = fs::temp_directory_path() / ("qor-save-" + std::to_string(random()));
      // create_directory returns false when the folder is already there, and the loop then draws
      // another number. After 100 failed draws folder_ stays empty and the assertion below stops
      // the test before its body runs.
      if (fs::create_directory(candidate)) folder_ = candidate;
    }
    ASSERT_FALSE(folder_.empty());
    target_ = folder_ / "town.qtab";
  }
  void TearDown() override {
    fs::remove_all(folder_);
    EngineFixture::TearDown();
  }
  // The names of the files in the test's folder.
  std::vector<std::string> files() const {
    // Folders are listed too, and the order is unspecified. That does no harm while the tests
    // expect no more than one name.
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_))
      names.push_back(entry.path().filename().string());
    return names;
  }
  // A table file that is not the one the test saves: the old file.
  void writeOldFile() {
    std::ofstream(target_, std::ios::binary) << kOldFile;
  }
  // The saved file, loaded under the member name COPY, written again.
  std::string reloaded() {
    std::string text = contentsOf(target_);
    // The blank after the name is part of the match, so a longer name that begins with TOWN is not
    // taken for it. Both search strings are 12 characters long, as the replace calls require.
    size_t at = text.find("member=TOWN ");
    EXPECT_NE(at, std::string::npos) << text;
    if (at != std::string::npos) text.replace(at, 12, "member=COPY ");
    // TOWN itself is still in the engine, so the file is loaded under another name to leave the
    // original alone for the comparison.
    Table& copy = host::loadTable(engine(), text);
    std::string written = host::writeTable(copy);
    // The name is changed back, so the result can be compared directly with the text written from
    // the original table.
    written.replace(written.find("member=COPY "), 12, "member=TOWN ");
    return written;
  }

  // A valid table file whose member is OLD, so its text can never equal that of the saved TOWN.
  static constexpr const char* kOldFile =
      "QTAB 1\ntable member=OLD\ncolumn name=A type=num\nrecord 1\n";
  fs::path folder_;
  fs::path target_;
};

TEST_F(TableFileSaverTest, MakesTheFileWhenThereWasNone) {
  Table& town = makeTown(4);
  host::saveTableFile(town, target_.string());
  EXPECT_EQ(contentsOf(target_), host::writeTable(town));
  EXPECT_EQ(reloaded(), host::writeTable(town));
  // The target must be the only name left, which shows that the temporary file is gone after a
  // successful save as well.
  EXPECT_EQ(files(), std::vector<std::string>{"town.qtab"});
}

TEST_F(TableFileSaverTest, ReplacesTheOldFileWhole) {
  writeOldFile();
  Table& town = makeTown(3);
  // With a deleted record in the middle, the round trip also has to carry the deletion mark.
  engine().deleteRecord(town, 2);
  host::saveTableFile(town, target_.string());
  EXPECT_EQ(contentsOf(target_), host::writeTable(town));
  EXPECT_EQ(reloaded(), host::writeTable(town));
  EXPECT_EQ(files(), std::vector<std::string>{"town.qtab"});
}

// Where a save is stopped; -1 bytes: at the whole text's length less one.
struct Interruption {
  const char* name;
  SaveFaults faults;
  const char* step;  // named by the error
};

// The cases follow the save step by step: writing the text, flushing it, then replacing the
// target. Each expects the error to name the step that was stopped.
const Interruption kInterruptions[] = {
    {"beforeTheFirstByte", {.failAfterBytes = 0}, "writing stopped"},
    {"afterOneByte", {.failAfterBytes = 1}, "writing stopped"},
    {"halfWay", {.failAfterBytes = 200}, "writing stopped"},
    {"beforeTheLastByte", {.failAfterBytes = -2}, "writing stopped"},
    {"whileFlushing", {.failFlush = true}, "flushing to the disk failed"},
    {"whileReplacing", {.failReplace = true}, "the old file could not be replaced"},
};

class SaveInterruptionTest : public TableFileSaverTest,
                             public ::testing::WithParamInterface<Interruption> {};

TEST_P(SaveInterruptionTest, LeavesTheOldFileAsItWasAndNoTemporaryFile) {
  Table& town = makeTown(6);
  SaveFaults faults = GetParam().faults;
  auto size = static_cast<int64_t>(host::writeTable(town).size());
  // Keeps the fixed stop at 200 bytes inside the first half of the text; with a shorter table that
  // case could fall at the end or never happen.
  ASSERT_GT(size, 400);
  // The table of cases is built before the text's length is known, so -2 marks the case and is
  // turned into a real count here. A text of 1000 bytes would be stopped after 999.
  if (faults.failAfterBytes == -2) faults.failAfterBytes = size - 1;
  for (bool oldFile : {true, false}) {
    SCOPED_TRACE(oldFile ? "over an old file" : "with no file before");
    if (oldFile) writeOldFile();
    try {
      host::saveTableFile(town, target_.string(), faults);
      ADD_FAILURE() << "saved";
    } catch (const TableFileError& error) {
      EXPECT_EQ(error.line(), 0);
      EXPECT_NE(error.reason().find("cannot save " + target_.string()), std::string::npos)
          << error.what();
      EXPECT_NE(error.reason().find(GetParam().step), std::string::npos) << error.what();
    }
    if (oldFile) {
      EXPECT_EQ(contentsOf(target_), kOldFile);
      // The old file alone may remain; a second name here would be a temporary file left by the
      // failed save.
      EXPECT_EQ(files(), std::vector<std::string>{"town.qtab"});
    } else {
      EXPECT_TRUE(files().empty());
    }
    // Clears the old file of the first pass, so the second pass starts with an empty folder.
    fs::remove(target_);
  }
  // The same save without the fault goes through.
  host::saveTableFile(town, target_.string());
  EXPECT_EQ(reloaded(), host::writeTable(town));
}

INSTANTIATE_TEST_SUITE_P(Steps, SaveInterruptionTest, ::testing::ValuesIn(kInterruptions),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(TableFileSaverTest, ATableThatCannotBeWrittenTouchesNoFile) {
  writeOldFile();
  // The engine accepts a format name with a blank in it, but the file separates attributes by
  // blanks and could not be read back. The save has to find this out before it touches the target.
  Table& town = makeTown(1, [](host::TableSpec& spec) { spec.columns[0].format = "F 1"; });
  EXPECT_THROW(host::saveTableFile(town, target_.string()), TableFileError);
  EXPECT_EQ(contentsOf(target_), kOldFile);
  EXPECT_EQ(files(), std::vector<std::string>{"town.qtab"});
}

TEST_F(TableFileSaverTest, AFolderThatIsNotThereIsAnError) {
  Table& town = makeTown(1);
  // The parent folder does not exist, so the save fails at its first step, when it makes the
  // temporary file.
  std::string path = (folder_ / "missing" / "town.qtab").string();
  try {
    host::saveTableFile(town, path);
    ADD_FAILURE() << "saved";
  } catch (const TableFileError& error) {
    EXPECT_NE(error.reason().find("cannot save " + path + ": no temporary file"),
              std::string::npos)
        << error.what();
  }
  // The listing would show a folder as well, so this also checks that the save did not make the
  // missing one.
  EXPECT_TRUE(files().empty());
}

}  // namespace
}  // namespace qor::test
