// qords export: every form to a file or standard output, values that must
// come back exactly as they were stored, and files that cannot be written.
#include <csv.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "host/engine/table_engine.h"
#include "host/formats/formats.h"
#include "host/host.h"
#include "host/storage/sqlite/sqlite_storage.h"
#include "qords/values/latin1.h"
#include "qords/values/value_text.h"
#include "tests/qords/qords_fixture.h"

namespace qor::test {
namespace {

namespace fs = std::filesystem;

// The names of the files in a folder, but the lock files a session makes
// beside its libraries.
std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    // extension() gives the last suffix with its dot, so the comparison needs ".locks" and not
    // "locks".
    if (entry.path().extension() != ".locks") names.push_back(entry.path().filename());
  }
  // directory_iterator promises no order, and the callers compare whole lists, so the names are
  // sorted here.
  std::sort(names.begin(), names.end());
  return names;
}

// --- Every form of the sample table ---

struct ExportCase {
  const char* expected;            // file under tests/qords/expected/
  std::string file;                // under the root; "-" for standard output
  // With no options the form comes from the extension of the file, or is CSV when the file is "-".
  std::vector<std::string> options;
};

// Names a failing case by its target and the expected file.
void PrintTo(const ExportCase& c, std::ostream* out) { *out << c.file << " -> " << c.expected; }

class ExportFormTest : public QordsTest, public ::testing::WithParamInterface<ExportCase> {};

// Runs one export and compares its bytes with the expected file, wherever they went. The folder is
// listed before the run so that anything left behind beside the new file shows up.
TEST_P(ExportFormTest, WritesTheWholeTableInItsForm) {
  const ExportCase& c = GetParam();
  std::vector<std::string> before = filesIn(root());
  // "-" must reach the program as it is; any other name is placed under the root.
  std::string path = c.file == "-" ? "-" : file(c.file);
  std::vector<std::string> arguments = {"export", "DEMO.CLASS", path};
  arguments.insert(arguments.end(), c.options.begin(), c.options.end());
  QordsRun result = run(arguments);
  ASSERT_EQ(result.code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // Starts as the text from standard output and is replaced by the file's text when the export
  // went to a file.
  std::string written = result.out;
  if (c.file != "-") {
    EXPECT_EQ(result.out, "");
    written = readText(path);
    // The file and nothing else is new: no temporary file is left.
    before.push_back(c.file);
    // The new name was pushed at the end, while filesIn returns sorted names, so the list is
    // sorted again before the comparison.
    std::sort(before.begin(), before.end());
    EXPECT_EQ(filesIn(root()), before);
  }
  EXPECT_EQ(written, expectedOutput(c.expected, written));
}

// class.txt has no extension that tells its form, so it needs -o tsv; CLASS.JSON shows that the
// case of the extension does not matter. Several cases share one expected file, which proves that
// the target and the way the form is chosen leave the bytes alone.
INSTANTIATE_TEST_SUITE_P(
    Forms, ExportFormTest,
    ::testing::Values(
        ExportCase{"export_class.csv", "-", {}},
        ExportCase{"export_class.csv", "-", {"--output", "csv"}},
        ExportCase{"export_class.csv", "class.csv", {}},
        ExportCase{"export_class.tsv", "class.tsv", {}},
        ExportCase{"export_class.tsv", "class.txt", {"-o", "tsv"}},
        ExportCase{"export_class.json", "class.json", {}},
        ExportCase{"export_class.json", "CLASS.JSON", {}},
        ExportCase{"export_class.jsonl", "class.jsonl", {}},
        ExportCase{"export_class_codes.csv", "class.csv", {"--missing", "codes"}},
        ExportCase{"export_class_codes.json", "-", {"-o", "json", "--missing", "codes"}},
        ExportCase{"export_class.qtab", "class.qtab", {}}));

// Export replaces a file that is there.
TEST_F(QordsTest, ExportReplacesAnOldFile) {
  writeText(file("class.csv"), "old text that is longer than nothing\n");
  QordsRun result = run({"export", "DEMO.CLASS", file("class.csv")});
  ASSERT_EQ(result.code, 0) << result.err;
  // Compared whole, so any remainder of the old text would show.
  EXPECT_EQ(readText(file("class.csv")), readText("tests/qords/expected/export_class.csv"));
}

// --- Values that must come back as they were ---

struct StoredRow {
  // Latin-1 bytes as the host stores them, not UTF-8.
  std::string text;
  double number;
};

// Texts a CSV, TSV or JSON writer must quote or escape, and doubles whose
// shortest text is not their usual one.
const std::vector<StoredRow>& awkwardRows() {
  // Built once, on the first call, and shared by the fixture that stores the rows and by
  // expectRows that checks them, so row i means the same in both. 0.1 + 0.2 needs 17 digits
  // (0.30000000000000004), 5e-324 is the smallest positive double and 1.7976931348623157e308 the
  // largest finite one.
  static const std::vector<StoredRow> rows = {
      {"plain", 0.1 + 0.2},
      {"comma, inside", 1e300},
      {"a \"quoted\" word", -0.0},
      {"two\nlines", 5e-324},
      {"tab\there", 1.0 / 3},
      {"back\\slash", -123456789012345678.0},
      {"  leading blanks", 2.5e-8},
      {"caf\xe9 na\xefve", 1.7976931348623157e308},  // Latin-1 in the host
      {"", -1.5},
      {"carriage\rreturn", 100},
      {"miss dot", host::missingValue('.')},
      {"miss underscore", host::missingValue('_')},
      {"miss A", host::missingValue('A')},
      {"miss Z", host::missingValue('Z')},
  };
  return rows;
}

// Stores awkwardRows as ODD.VALUES. Each test then exports the table in one or more forms, reads
// the text back with a reader of its own and hands rows of text to expectRows, so all forms are
// held to the same values.
class ExportValuesTest : public QordsTest {
 protected:
  ExportValuesTest() {
    // Local to the constructor, so the host is gone before a test runs the program on the same
    // root.
    host::Host host(std::make_unique<host::SqliteStorage>(root()));
    host::TableSpec spec;
    spec.library = "ODD";
    spec.member = "VALUES";
    // The longest text, "  leading blanks", has 16 characters, so a length of 20 cuts none of
    // them. A shorter column could make the comparison fail for a reason that has nothing to do
    // with exporting.
    spec.columns = {host::ColumnSpec{.name = "Text", .type = kCharacterColumn, .length = 20},
                    host::ColumnSpec{.name = "Number"}};
    host::Table& table = host.engine().createTable(spec);
    for (const StoredRow& row : awkwardRows())
      host.engine().appendRecord(table, {row.text, row.number});
  }

  std::string exported(const std::string& form) {
    // --missing codes keeps the four missing values apart in the output, which expectNumber relies
    // on.
    QordsRun result = run({"export", "ODD.VALUES", "-", "-o", form, "--missing", "codes"});
    // An EXPECT, because GoogleTest's ASSERT macros return without a value and cannot stand in a
    // function that returns a string.
    EXPECT_EQ(result.code, 0) << result.err;
    return result.out;
  }

  // Compares the fields read back from an export with the stored rows.
  static void expectRows(const std::vector<std::vector<std::string>>& fields) {
    const auto& rows = awkwardRows();
    // One more than the stored rows, for the header in fields[0]; stored row i is therefore
    // fields[i + 1]. An ASSERT here leaves this helper but not the test that called it, and it
    // keeps the loop below from reading past the end.
    ASSERT_EQ(fields.size(), rows.size() + 1);
    EXPECT_EQ(fields[0], (std::vector<std::string>{"Text", "Number"}));
    for (size_t i = 0; i < rows.size(); ++i) {
      ASSERT_EQ(fields[i + 1].size(), 2u) << i;
      // The host holds Latin-1 and the export is UTF-8, so the stored byte E9 must come back as
      // the two bytes C3 A9.
      EXPECT_EQ(fields[i + 1][0], qords::utf8FromLatin1(rows[i].text)) << i;
      expectNumber(fields[i + 1][1], rows[i].number);
    }
  }

  static void expectNumber(const std::string& text, double stored) {
    // Missing values are NaNs, which never compare equal, so they are checked by the code in their
    // bits and not as numbers.
    if (std::isnan(stored)) {
      // The code the stored NaN carries.
      uint64_t bits;
      std::memcpy(&bits, &stored, sizeof bits);
      // The code is kept inverted in the sixth byte from the low end, bits 40 to 47. For .A that
      // byte is BE, and its complement 41 is 'A'.
      char code = static_cast<char>(~(bits >> 40) & 0xFF);
      // The plain missing value is a lone dot, the code '-' is written "._", and a letter follows
      // its dot, as in ".A".
      std::string expected = code == '.' ? "." : code == '-' ? "._" : std::string(".") + code;
      EXPECT_EQ(text, expected);
      return;
    }
    std::optional<double> value = qords::numberFromText(text);
    ASSERT_TRUE(value) << text;
    // Compares the bits, because == would take -0.0 and 0.0 for the same number.
    EXPECT_EQ(std::memcmp(&*value, &stored, sizeof stored), 0) << text << " for " << stored;
  }
};

TEST_F(ExportValuesTest, CsvReadsBackThroughLibcsv) {
  std::string text = exported("csv");
  struct Parsed {
    // Starts with one empty row, so that the field callback always has a last row to add to.
    std::vector<std::vector<std::string>> rows{{}};
  } parsed;
  csv_parser parser;
  // CSV_STRICT makes libcsv refuse badly placed quotes, and CSV_STRICT_FINI makes csv_fini fail on
  // a quoted field left open at the end of the text. Without them a malformed export could still
  // be parsed.
  ASSERT_EQ(csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI), 0);
  auto field = [](void* data, size_t length, void* out) {
    static_cast<Parsed*>(out)->rows.back().emplace_back(static_cast<char*>(data), length);
  };
  // Called at the end of each record: opens the row that the next fields go into.
  auto record = [](int, void* out) { static_cast<Parsed*>(out)->rows.emplace_back(); };
  // csv_parse returns the number of bytes it took, so a smaller number means that it stopped at an
  // error.
  ASSERT_EQ(csv_parse(&parser, text.data(), text.size(), field, record, &parsed), text.size());
  ASSERT_EQ(csv_fini(&parser, field, record, &parsed), 0);
  csv_free(&parser);
  parsed.rows.pop_back();  // after the last line feed
  expectRows(parsed.rows);
}

TEST_F(ExportValuesTest, TsvUnescapesToTheValues) {
  std::string text = exported("tsv");
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  // Splitting at raw line feeds works because a line feed inside a value is written as a backslash
  // and n. A raw one would make an extra row and fail the count in expectRows.
  for (std::string line; std::getline(in, line);) {
    // One empty field to begin with, so a line that starts with a tab still has its first field,
    // as the row with the empty text needs.
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\t') {
        fields.emplace_back();
      } else if (line[i] == '\\' && i + 1 < line.size()) {
        // Steps over the escaped character, so that it is not read again. In back\\slash the
        // second backslash is taken here and the s after it stays an ordinary letter.
        char next = line[++i];
        fields.back() += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
      } else {
        fields.back() += line[i];
      }
    }
    rows.push_back(fields);
  }
  expectRows(rows);
}

TEST_F(ExportValuesTest, JsonAndJsonLinesParseToTheValues) {
  for (std::string form : {"json", "jsonl"}) {
    std::string text = exported(form);
    std::vector<nlohmann::json> objects;
    // The json form is one array holding all the objects; jsonl has an object on each line and is
    // parsed line by line.
    if (form == "json") {
      for (const auto& object : nlohmann::json::parse(text)) objects.push_back(object);
    } else {
      std::istringstream in(text);
      for (std::string line; std::getline(in, line);) objects.push_back(nlohmann::json::parse(line));
    }
    // JSON has no header line, so one is supplied to give expectRows the same shape as CSV and TSV
    // do. The column names are tested by the lookups below.
    std::vector<std::vector<std::string>> rows = {{"Text", "Number"}};
    for (const auto& object : objects) {
      ASSERT_EQ(object.size(), 2u) << form;
      const nlohmann::json& number = object["Number"];
      // Numbers are JSON numbers (-0 among them, which a JSON reader takes
      // for the integer 0 unless it is written -0.0); codes are strings.
      std::string shown = number.is_string() ? number.get<std::string>()
                                             : qords::numberText(number.get<double>());
      rows.push_back({object["Text"].get<std::string>(), shown});
    }
    expectRows(rows);
  }
}

// --- Failures ---

struct BadExport {
  std::vector<std::string> arguments;  // "@" stands for the root folder
  int code;
  // May hold one "@" too; the test replaces the first it finds.
  const char* message;
};

// Shows the command line of a failing case, with "@" not yet replaced.
void PrintTo(const BadExport& c, std::ostream* out) {
  for (const std::string& argument : c.arguments) *out << argument << ' ';
}

class ExportRefusalTest : public QordsTest, public ::testing::WithParamInterface<BadExport> {};

TEST_P(ExportRefusalTest, AnswersWithOneLineAndLeavesNoFile) {
  // An old file stays as it was when an export onto it fails; a folder
  // cannot be replaced by a file.
  writeText(file("old.csv"), "old\n");
  fs::create_directory(file("DEMO.csv.d"));
  // Listed after old.csv and the folder are made, so both belong to what must still be there after
  // the refusal.
  std::vector<std::string> before = filesIn(root());
  std::vector<std::string> arguments;
  for (std::string argument : GetParam().arguments) {
    // "@/old.csv" becomes the root followed by "/old.csv". front() needs an argument that is not
    // empty, which holds for the cases below.
    if (argument.front() == '@') argument = root() + argument.substr(1);
    arguments.push_back(argument);
  }
  std::string message = GetParam().message;
  if (size_t at = message.find('@'); at != std::string::npos) message.replace(at, 1, root());
  QordsRun result = run(arguments);
  EXPECT_EQ(result.code, GetParam().code);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "qords: error: " + message + "\n");
  EXPECT_EQ(filesIn(root()), before);
  EXPECT_EQ(readText(file("old.csv")), "old\n");
}

// Exit code 3 is for a file that cannot be written, 2 for a table that cannot be opened and 1 for
// a wrong command line. The DEMO.NOPE case aims at old.csv to show that a table that fails to open
// costs nothing of the file already there.
INSTANTIATE_TEST_SUITE_P(
    Files, ExportRefusalTest,
    ::testing::Values(
        BadExport{{"export", "DEMO.CLASS", "@/no/such/folder/class.csv"},
                  3,
                  "cannot write @/no/such/folder/class.csv: no file could be made beside it "
                  "(No such file or directory)"},
        // Written whole, then it cannot replace a folder: the new file goes.
        BadExport{{"export", "DEMO.CLASS", "@/DEMO.csv.d", "-o", "csv"},
                  3,
                  "cannot write @/DEMO.csv.d: the file could not be replaced (Is a directory)"},
        BadExport{{"export", "DEMO.NOPE", "@/old.csv"}, 2, "cannot open DEMO.NOPE: no such table"},
        BadExport{{"export", "DEMO.CLASS", "@/class.xls"},
                  1,
                  "cannot tell the form of '@/class.xls' from its extension (.csv, .tsv, .json, "
                  ".jsonl, .qtab): give --output"},
        BadExport{{"export", "DEMO.CLASS", "@/class.qtab", "--missing", "codes"},
                  1,
                  "--missing does not apply to a .qtab file, which keeps every code"},
        BadExport{{"export", "DEMO.CLASS", "@/class.csv", "-o", "table"},
                  1,
                  "--output: table not in {csv,tsv,json,jsonl}"},
        BadExport{{"export", "DEMO.CLASS"}, 1, "file is required"}));

}  // namespace
}  // namespace qor::test
