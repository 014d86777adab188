// Bad input to the commands that write: each case answers with one line on
// standard error and its exit code, writes nothing on standard output, and
// leaves the sample table exactly as it was (and makes no new table).
#include <sys/stat.h>

#include "tests/qords/program_run.h"
#include "tests/qords/qords_fixture.h"
#include "tests/qords/table_contents.h"

namespace qor::test {
namespace {

// One case for the test below. The cases are written as aggregates, so the order of the fields
// matters: the two with defaults stand last and most cases omit them. A read-only case has to
// spell out fileName, even though it uses no file, to reach readOnly after it.
struct BadInput {
  // GoogleTest uses this as the suffix of the test's name, so it must be unique among the cases
  // and hold only letters, digits and underscores.
  const char* name;
  // The command line; "FILE" stands for the path of `file`.
  std::vector<std::string> arguments;
  // An empty text is also a case in itself: csv_empty adds from it and expects the complaint that
  // a header row is needed.
  std::string input;     // standard input
  // Leaving this empty does not stop "FILE" from being replaced. missing_file relies on that: its
  // argument becomes a path at which nothing was written.
  std::string file;      // written to the root as `fileName` when not empty
  // In the cases below, 1 goes with a fault in the command line, 2 with a table or record that
  // cannot be used as asked, and 3 with input that cannot be read or does not fit.
  int code;
  // The message after "qords: error: "; "FILE" stands for the file's path.
  std::string message;
  // The extension matters, because add tells the form of its input from the name. The JSON cases
  // therefore set input.json or input.jsonl, and unknown_form sets input.txt to get a name that
  // says nothing.
  std::string fileName = "input.csv";
  // The library file is read-only and the command runs as a user who
  // cannot write it.
  bool readOnly = false;
};

// Found by argument-dependent lookup, so it must stay in the namespace of BadInput; a failing case
// then prints as its name.
void PrintTo(const BadInput& c, std::ostream* out) { *out << c.name; }

// Replaces the occurrences of `from` in a copy of the text, working from left to right. `from`
// must not be empty: an empty pattern is found at every position, and the loop would not end.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a `to` that contains `from` is not expanded
  // again. With "FILE:4" and the path "/r/bad.qtab", the match at 0 is replaced by 11 characters
  // and the next search starts at 11, finds nothing in ":4" and ends the loop.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class BadInputTest : public QordsTest, public ::testing::WithParamInterface<BadInput> {};

// Takes the table's text, runs the command once and compares: the exit code, both output streams,
// the table's text again, and the absence of NEW.T, the table that most of the import cases try to
// make.
TEST_P(BadInputTest, AnswersWithOneLineAndChangesNothing) {
  const BadInput& c = GetParam();
  // Worked out even when the case has no file, since the arguments and the expected message may
  // still name the path.
  std::string path = file(c.fileName);
  if (!c.file.empty()) writeText(path, c.file);
  std::vector<std::string> arguments;
  // The real path depends on the fixture's root, so the cases can only hold a placeholder. The
  // same replacement is made in the expected message further down.
  for (const std::string& argument : c.arguments) arguments.push_back(replaced(argument, "FILE", path));
  std::string before = tableFileText(root(), "DEMO", "CLASS");
  // An empty text is also what the last check takes as the sign of a missing table. Without this
  // line, a sample that could not be read would be empty before and after, and the comparison
  // would pass without proving anything.
  ASSERT_NE(before, "");

  QordsRun result;
  if (c.readOnly) {
    // The library's lock file is there already (the fixture opened the
    // table); the database itself cannot be written.
    ASSERT_EQ(chmod(root().c_str(), 0777), 0);
    // Mode 0444 leaves the database readable but not writable, so the command can open the table
    // and fails only when it writes. The assertion matters: if the mode were not changed, the case
    // would run against a writable file.
    ASSERT_EQ(chmod(file("demo.sqlite").c_str(), 0444), 0);
    // Mode bits do not hold back a process with root's privileges, so changing the mode alone
    // would not be enough when the tests run as root. That is why the command also has to run as
    // another user, and why the root directory was opened to others above.
    result = runProgram(root(), arguments, c.input, true);
    // Put back before the checks, so that the table is read again under an ordinary mode, whatever
    // the command answered.
    chmod(file("demo.sqlite").c_str(), 0644);
  } else {
    result = runWithInput(arguments, c.input);
  }
  EXPECT_EQ(result.code, c.code);
  EXPECT_EQ(result.out, "");
  // An exact comparison of the whole stream: a second line, a missing line end or a different line
  // number in the message fails the case. Messages are plain text here, not regular expressions.
  EXPECT_EQ(result.err, "qords: error: " + replaced(c.message, "FILE", path) + "\n");
  EXPECT_EQ(tableFileText(root(), "DEMO", "CLASS"), before);
  EXPECT_EQ(tableFileText(root(), "NEW", "T"), "") << "no table is made";
}

// A header and one record that fit DEMO.CLASS, so where a case adds it, the refusal has to come
// from the option or the table. import_given_type_unmet turns it into bad input by declaring Name
// a number.
const char* const kRecord = "Name,Age\nZed,10\n";

INSTANTIATE_TEST_SUITE_P(
    Commands, BadInputTest,
    ::testing::Values(
        // --- Tables, options and record numbers ---
        BadInput{"unknown_table", {"add", "DEMO.NOPE"}, kRecord, "", 2,
                 "cannot open DEMO.NOPE: no such table"},
        BadInput{"unknown_option", {"add", "DEMO.CLASS", "--colour", "red"}, kRecord, "", 1,
                 "The following argument was not expected: --colour"},
        BadInput{"unknown_values_kind", {"add", "DEMO.CLASS", "--values", "raw"}, kRecord, "", 1,
                 "--values: raw not in {stored,formatted}"},
        BadInput{"unknown_form", {"add", "DEMO.CLASS", "FILE"}, "", "Name\nX\n", 1,
                 "cannot tell the form of FILE from its name: say --input csv, tsv, json or "
                 "jsonl",
                 "input.txt"},
        BadInput{"update_unknown_form",
                 {"update", "DEMO.CLASS", "--input", "-", "--form", "xml"}, "", "", 1,
                 "--form: 'xml' is not csv, tsv, json or jsonl"},
        BadInput{"missing_file", {"add", "DEMO.CLASS", "FILE"}, "", "", 3,
                 "cannot read FILE: No such file or directory"},
        BadInput{"update_record_deleted", {"update", "DEMO.CLASS", "9", "--set", "Age=1"}, "", "",
                 2, "DEMO.CLASS has no live record 9"},
        BadInput{"update_record_beyond", {"update", "DEMO.CLASS", "1", "99", "--set", "Age=1"},
                 "", "", 2, "DEMO.CLASS has no live record 99"},
        BadInput{"update_unknown_column", {"update", "DEMO.CLASS", "1", "--set", "Shoe=1"}, "",
                 "", 1, "--set: DEMO.CLASS has no column Shoe"},
        BadInput{"update_wrong_type", {"update", "DEMO.CLASS", "1", "--set", "Age=old"}, "", "",
                 1, "--set: column Age: 'old' is not a number"},
        BadInput{"update_without_values", {"update", "DEMO.CLASS", "1"}, "", "", 1,
                 "say what changes in records 1 with --set COLUMN=VALUE"},
        BadInput{"update_file_record_deleted", {"update", "DEMO.CLASS", "--input", "-"},
                 "_record,Age\n1,20\n9,20\n", "", 2, "<stdin>:3: DEMO.CLASS has no live record 9"},
        BadInput{"update_file_no_record", {"update", "DEMO.CLASS", "--input", "-"},
                 "Age\n20\n", "", 3,
                 "<stdin>:2: the record has no _record (the number of the record to rewrite)"},
        BadInput{"update_file_bad_value_late", {"update", "DEMO.CLASS", "--input", "-"},
                 "_record,Age\n1,20\n2,21\n3,x\n", "", 3,
                 "<stdin>:4: column Age: 'x' is not a number"},
        BadInput{"delete_record_deleted", {"delete", "DEMO.CLASS", "1", "9"}, "", "", 2,
                 "DEMO.CLASS has no live record 9"},
        BadInput{"delete_range_beyond", {"delete", "DEMO.CLASS", "7-12"}, "", "", 2,
                 "DEMO.CLASS has no live record 10"},
        BadInput{"delete_zero", {"delete", "DEMO.CLASS", "0"}, "", "", 1,
                 "'0' is not a record number or a range FIRST-LAST"},
        BadInput{"delete_backward", {"delete", "DEMO.CLASS", "5-3"}, "", "", 1,
                 "the range '5-3' runs backward"},
        BadInput{"import_existing", {"import", "-", "DEMO.CLASS"}, kRecord, "", 2,
                 "table DEMO.CLASS exists already (--replace replaces it)"},
        BadInput{"import_given_type_unmet", {"import", "-", "NEW.T", "--column", "Name:num"},
                 kRecord, "", 3, "<stdin>:2: column Name: 'Zed' is not a number"},
        BadInput{"import_given_column_absent", {"import", "-", "NEW.T", "--column", "Shoe:num"},
                 kRecord, "", 1, "--column Shoe: <stdin> has no column Shoe"},
        BadInput{"import_given_type_malformed", {"import", "-", "NEW.T", "--column", "Name:char"},
                 kRecord, "", 1, "--column 'Name:char' is not NAME:num or NAME:char:LENGTH"},
        BadInput{"import_name_too_long", {"import", "-", "NEW.T"},
                 "a,abcdefghijabcdefghijabcdefghijabc\n1,2\n", "", 3,
                 "<stdin>:1: the column name 'abcdefghijabcdefghijabcdefghijabc' is longer than "
                 "32 characters"},
        BadInput{"import_name_blank_around", {"import", "-", "NEW.T"}, "a,b \n1,2\n", "", 3,
                 "<stdin>:1: the column name 'b ' starts or ends with a blank"},
        BadInput{"import_name_empty", {"import", "-", "NEW.T", "--input", "jsonl"},
                 "{\"a\": 1}\n{\"\": 2}\n", "", 3, "<stdin>:2: a column name is empty"},
        BadInput{"import_bad_table_file", {"import", "FILE", "NEW.T"}, "",
                 "QTAB 1\ntable member=X\ncolumn name=v type=num\nrecord 'text'\n", 3,
                 "FILE:4: column v needs a number or a missing value, not 'text'", "bad.qtab"},
        BadInput{"import_table_file_existing", {"import", "demo/sample.qtab", "DEMO.CLASS"}, "",
                 "", 2, "table DEMO.CLASS exists already (--replace replaces it)"},
        // --- Malformed input ---
        BadInput{"csv_unknown_column", {"add", "DEMO.CLASS"}, "Name,Shoe\nZed,1\n", "", 3,
                 "<stdin>:1: DEMO.CLASS has no column Shoe"},
        BadInput{"csv_header_twice", {"add", "DEMO.CLASS"}, "Name,name\nZed,Zed\n", "", 3,
                 "<stdin>:1: the header names column name twice"},
        BadInput{"csv_unterminated_quote", {"add", "DEMO.CLASS"},
                 "Name,Age\nZed,1\n\"Open,2\nmore\n", "", 3,
                 "<stdin>:3: a quoted field is not closed before the end of the input"},
        BadInput{"csv_quote_inside_field", {"add", "DEMO.CLASS"}, "Name,Age\nZ\"ed,1\n", "", 3,
                 "<stdin>:2: this is not CSV: a quote inside an unquoted field, or text after a "
                 "closing quote"},
        BadInput{"csv_short_record", {"add", "DEMO.CLASS"}, "Name,Age\nZed,1\nAnn\n", "", 3,
                 "<stdin>:3: the record has 1 field for 2 columns"},
        BadInput{"csv_empty", {"add", "DEMO.CLASS"}, "", "", 3,
                 "<stdin>: the input is empty: a header row of column names comes first"},
        BadInput{"tsv_bad_escape", {"add", "DEMO.CLASS", "--input", "tsv"},
                 "Name\tAge\nZ\\qed\t1\n", "", 3,
                 "<stdin>:2: column Name: an unknown escape \\q (\\t, \\n, \\r and \\\\ are the "
                 "escapes)"},
        BadInput{"json_syntax", {"add", "DEMO.CLASS", "FILE"}, "",
                 "[{\"Name\": \"Zed\"},\n {\"Name\" \"Ann\"}]", 3,
                 "FILE:2: not valid JSON: syntax error while parsing object separator - "
                 "unexpected string literal; expected ':'",
                 "input.json"},
        BadInput{"json_record_not_object", {"add", "DEMO.CLASS", "FILE"}, "",
                 "[{\"Name\": \"Zed\"},\n 5]", 3,
                 "FILE:2: a record must be a JSON object, not a number", "input.json"},
        BadInput{"json_not_array", {"add", "DEMO.CLASS", "FILE"}, "", "{\"Name\": \"Zed\"}", 3,
                 "FILE:1: the input must be a JSON array of objects, not an object (for one "
                 "object per line, say --input jsonl)",
                 "input.json"},
        BadInput{"jsonl_line_not_object", {"add", "DEMO.CLASS", "FILE"}, "",
                 "{\"Name\": \"Zed\"}\n[1]\n", 3,
                 "FILE:2: a line must hold one JSON object, not an array", "input.jsonl"},
        BadInput{"json_boolean", {"add", "DEMO.CLASS", "FILE"}, "",
                 "[{\"Name\": \"Zed\",\n  \"Age\": true}]", 3,
                 "FILE:2: column Age: true is not a value (a number, a text or null)",
                 "input.json"},
        BadInput{"json_nested", {"add", "DEMO.CLASS", "FILE"}, "",
                 "[{\"Name\": {\"first\": \"Zed\"}}]", 3,
                 "FILE:1: column Name: an object is not a value (a number, a text or null)",
                 "input.json"},
        BadInput{"json_column_twice", {"add", "DEMO.CLASS", "FILE"}, "",
                 "[{\"Name\": \"Zed\", \"NAME\": \"Ann\"}]", 3,
                 "FILE:1: the record names column Name twice", "input.json"},
        BadInput{"json_unknown_column_later", {"add", "DEMO.CLASS", "FILE"}, "",
                 "{\"Name\": \"Zed\"}\n{\"Shoe\": 1}\n", 3,
                 "FILE:2: DEMO.CLASS has no column Shoe", "input.jsonl"},
        // --- Values the columns cannot take ---
        BadInput{"csv_not_a_number", {"add", "DEMO.CLASS"}, "Name,Height\nZed,abc\n", "", 3,
                 "<stdin>:2: column Height: 'abc' is not a number"},
        BadInput{"csv_infinity", {"add", "DEMO.CLASS"}, "Name,Height\nZed,-inf\n", "", 3,
                 "<stdin>:2: column Height: '-inf' is not a finite number"},
        BadInput{"csv_bad_missing_code", {"add", "DEMO.CLASS"}, "Name,Height\nZed,.AB\n", "", 3,
                 "<stdin>:2: column Height: '.AB' is not a number"},
        BadInput{"json_number_as_text", {"add", "DEMO.CLASS", "--input", "jsonl"},
                 "{\"Age\": \"12\"}\n", "", 3,
                 "<stdin>:1: column Age: the text '12' is not a missing-value code (numbers are "
                 "written without quotes)"},
        BadInput{"too_long_text", {"add", "DEMO.CLASS", "--block", "1"},
                 "Name\nZed\nBartholomew\n", "", 3,
                 "<stdin>:3: column Name: 'Bartholomew' is longer than 8 characters"},
        BadInput{"too_long_for_one", {"add", "DEMO.CLASS"}, "Sex\nMF\n", "", 3,
                 "<stdin>:2: column Sex: 'MF' is longer than 1 character"},
        BadInput{"beyond_latin1", {"add", "DEMO.CLASS"}, "Name\nZ\xC5\x8D\n", "", 3,
                 "<stdin>:2: column Name: the text holds U+014D, which is beyond Latin-1"},
        BadInput{"beyond_latin1_json", {"add", "DEMO.CLASS", "--input", "jsonl"},
                 "{\"Name\": \"\\u20ac\"}\n", "", 3,
                 "<stdin>:1: column Name: the text holds U+20AC, which is beyond Latin-1"},
        BadInput{"not_utf8", {"add", "DEMO.CLASS"}, "Name\nZ\xE9\n", "", 3,
                 "<stdin>:2: column Name: the text is not UTF-8"},
        BadInput{"formatted_unreadable", {"add", "DEMO.CLASS", "--values", "formatted"},
                 "Name,Born\nZed,31FEB2014\n", "", 3,
                 "<stdin>:2: column Born: '31FEB2014' cannot be read with informat DATE9."},
        BadInput{"formatted_wider_than_informat", {"add", "DEMO.CLASS", "--values", "formatted"},
                 "Name,Height\nZed,1234567\n", "", 3,
                 "<stdin>:2: column Height: '1234567' is longer than the 6 characters its "
                 "informat F6. reads"},
        BadInput{"formatted_not_a_number", {"add", "DEMO.CLASS", "--values", "formatted"},
                 "Name,Age\nZed,ten\n", "", 3,
                 "<stdin>:2: column Age: 'ten' cannot be read as a number"},
        // --- A table the user may not write ---
        BadInput{"read_only_add", {"add", "DEMO.CLASS"}, kRecord, "", 2,
                 "DEMO.CLASS: The call failed with status 0x8001F8CB. (the storage is read-only); "
                 "no record was added",
                 "input.csv", true},
        BadInput{"read_only_update", {"update", "DEMO.CLASS", "2", "--set", "Age=1"}, "", "", 2,
                 "DEMO.CLASS: record 2: The call failed with status 0x8001F8CB. (the storage is "
                 "read-only); no record was updated",
                 "input.csv", true},
        BadInput{"read_only_delete", {"delete", "DEMO.CLASS", "2"}, "", "", 2,
                 "DEMO.CLASS: The call failed with status 0x8001F8CB. (the storage is read-only); "
                 "no record was deleted",
                 "input.csv", true}),
    [](const ::testing::TestParamInfo<BadInput>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace qor::test
