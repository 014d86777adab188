// qords update LIB.TABLE: rewrites records named by number, changing only
// the columns named: `N... --set COLUMN=VALUE...` gives the same values to
// every record named, and `--input FILE` a row per record, whose _record
// column names the record. Every value and record number is checked before
// the first record changes. The table is opened so that updates need the
// record lock: each record is locked (LockRecord) and rewritten
// (UpdateRecords) in turn, and one another DataSet holds is refused.
#include <memory>

#include "qords/app/commands.h"
#include "qords/client/command_error.h"
#include "qords/commands/record_bookmarks.h"
#include "qords/commands/record_numbers.h"
#include "qords/commands/record_status.h"
#include "qords/input/input_record.h"
#include "qords/input/record_converter.h"
#include "qords/input/value_options.h"
#include "qords/values/latin1.h"

namespace qor::qords {

namespace {

// Empty lists and texts mean the argument was not given; runUpdate tells the ways of naming
// records apart by that alone. An empty `form` is passed on to chooseInputForm together with the
// file's name.
struct UpdateOptions {
  std::string table;
  std::vector<std::string> records;
  std::vector<std::string> sets;
  std::string file;
  std::string form;
  std::string values = "stored";
};

// The values of --set as the one record of an input: field i is the
// column of sets[i].
struct SetValues {
  // Runs parallel to record.values: parseSets appends to both in the same step, so the converter
  // can match a value to its column by index.
  std::vector<InputField> fields;
  InputRecord record;
};

SetValues parseSets(const std::vector<std::string>& sets) {
  SetValues parsed;
  for (const std::string& set : sets) {
    // The first '=' splits the text, so a value may hold more of them: A=B=C gives column A the
    // value B=C. A= gives an empty value, while =5 has no column name and is refused.
    size_t equals = set.find('=');
    if (equals == std::string::npos || equals == 0) {
      throw usageError("--set '" + set + "' is not COLUMN=VALUE");
    }
    std::string problem;
    std::optional<std::string> column = latin1FromInput(set.substr(0, equals), problem);
    std::optional<std::string> value = latin1FromInput(set.substr(equals + 1), problem);
    if (!column || !value) throw usageError("--set '" + set + "' " + problem);
    // Names are compared folded, so two spellings of one column count as a repeat. Without this
    // the record would carry two values for the same column.
    for (const InputField& field : parsed.fields) {
      if (foldedName(field.name) == foldedName(*column)) {
        throw usageError("--set names column " + utf8FromLatin1(*column) + " twice");
      }
    }
    parsed.fields.push_back({*column, 0});
    InputValue input;
    // Marked as a field rather than a string: for fields, fitsNumeric in column_inference.cc also
    // accepts text that reads as a number, which it does not for strings.
    input.kind = InputValue::Kind::kField;
    input.text = *value;
    parsed.record.values.push_back(std::move(input));
  }
  return parsed;
}

// Rewrites records one at a time under the record lock, noting the ones
// done for the messages.
class RecordUpdater {
 public:
  // Opens the table for updating, so runUpdate builds this object after its checks; a table that
  // cannot be opened stops the command with no record changed. `done` is kept by reference and
  // must outlive the updater.
  RecordUpdater(Session& session, const TableName& name, std::vector<RecordRange>& done)
      : name_(name), done_(done) {
    OpenOptions open;
    open.update = true;
    open.updateNeedsLock = true;
    dataset_ = session.open(name, open);
  }

  // Locks record `number` and rewrites it with the one row of `values`.
  void rewrite(int32_t number, const std::vector<uint8_t>& bookmark, int32_t key,
               const RecordValues& values) {
    try {
      // The lock comes first, so a record that cannot be locked is refused before any of its
      // values are sent.
      dataset_->lock(bookmark);
    } catch (const CommandError& error) {
      // A lock held elsewhere is told apart from other failures by the refusal's text, and gets
      // the wording of the record status instead of the raw reason.
      if (isRecordLockedRefusal(error.what())) {
        throw refused(name_.text() + ": record " + std::to_string(number) + " " +
                      recordStatusText(kRecordLockedStatus) + doneText());
      }
      throw refused(name_.text() + ": record " + std::to_string(number) + " cannot be locked: " +
                    withStatusMeaning(reason(error)) + doneText());
    }
    // An update can fail in two ways, by throwing or by returning a nonzero status. Both must end
    // in a refusal, or a record left unchanged would be counted as done.
    BlockWriteResult result;
    try {
      result = dataset_->update(bookmark, key, values);
    } catch (const CommandError& error) {
      throw refused(name_.text() + ": record " + std::to_string(number) + ": " +
                    withStatusMeaning(reason(error)) + doneText());
    }
    if (result.status != 0) {
      // One row was sent, so the first entry is this record's status. The fallback keeps front()
      // from being called on an empty list.
      int32_t status = result.recordStatus.empty() ? 5 : result.recordStatus.front();
      throw refused(name_.text() + ": record " + std::to_string(number) + " " +
                    recordStatusText(status) + doneText());
    }
    // Noted after both steps succeeded: if record 7 fails after 3 and 4, the message names 3 and 4
    // as updated, not 7.
    appendRecordNumber(done_, number);
    ++count_;
  }

  // Called before the closing message is printed, so an exception from closing the table keeps
  // "updated ..." from appearing.
  void close() { dataset_->close(); }
  int64_t count() const { return count_; }

 private:
  // A refusal's text without the table's name in front.
  std::string reason(const CommandError& error) const {
    // The callers put the table's name and the record number in front themselves, and the name
    // would otherwise appear twice. A text without that prefix is passed on whole.
    std::string text = error.what();
    std::string prefix = name_.text() + ": ";
    return text.starts_with(prefix) ? text.substr(prefix.size()) : text;
  }
  std::string doneText() const {
    // Starts with "; " because it is appended to a refusal. Records rewritten earlier are not
    // rolled back, so the user has to learn which ones they are.
    if (done_.empty()) return "; no record was updated";
    return "; updated before it: " + recordRangesText(done_);
  }

  TableName name_;
  std::vector<RecordRange>& done_;
  std::unique_ptr<ClientDataSet> dataset_;
  int64_t count_ = 0;
};

// Turns a record number into the bookmark that lock and update take, or refuses. `where` goes in
// front of the message: empty for numbers from the command line, "FILE:LINE: " for those from an
// input.
std::vector<uint8_t> liveBookmark(RecordBookmarks& bookmarks, const TableName& name,
                                  int32_t number, const std::string& where) {
  std::optional<std::vector<uint8_t>> bookmark = bookmarks.of(number);
  if (!bookmark) {
    throw refused(where + name.text() + " has no live record " + std::to_string(number));
  }
  return std::move(*bookmark);
}

// Works in two phases: everything is parsed, converted and looked up first, then the updater is
// built and records change. Numbers with --set and an --input file may be given together; the
// numbered records are then rewritten before those of the file.
void runUpdate(const UpdateOptions& options, CommandContext& context) {
  TableName name = parseTableName(options.table);
  ValueMode mode = valueModeFromName(options.values);
  // After these tests, numbers imply at least one --set and the reverse, so the code below can
  // test `ranges` alone before using the --set row.
  if (options.records.empty() && options.file.empty()) {
    throw usageError("name the records to rewrite (N... --set COLUMN=VALUE) or give --input FILE");
  }
  if (!options.records.empty() && options.sets.empty()) {
    throw usageError("say what changes in records " + options.records.front() +
                     (options.records.size() > 1 ? "..." : "") + " with --set COLUMN=VALUE");
  }
  if (options.records.empty() && !options.sets.empty()) {
    throw usageError("--set needs the numbers of the records to rewrite");
  }
  if (!options.form.empty() && options.file.empty()) throw usageError("--form needs --input FILE");
  // Numbers, --set texts and the form are parsed before a session is asked for, so a mistyped
  // argument fails without opening the table.
  std::vector<RecordRange> ranges = parseRecordRanges(options.records);
  SetValues sets = parseSets(options.sets);
  std::optional<InputForm> form;
  if (!options.file.empty()) form = chooseInputForm(options.form, options.file, "--form");

  // Record numbers are looked up through a DataSet that only reads, which
  // takes no record locks: one another DataSet holds is still found.
  Session& session = context.session();
  auto lookup = session.open(name, OpenOptions{});
  // Still needed in the writing pass, where the file's records are looked up again, so `lookup`
  // stays open until the updater has closed.
  RecordBookmarks bookmarks(*lookup);
  std::vector<ColumnDefinition> columns = lookup->columns();

  RecordConverter setConverter(name.text(), columns, mode, true);
  std::vector<std::pair<int32_t, std::vector<uint8_t>>> named;
  if (!ranges.empty()) {
    try {
      // A block of one row, filled at row 0. The converted row stays in setConverter and is reused
      // for all the numbered records.
      setConverter.bind(sets.fields);
      setConverter.beginBlock(1);
      setConverter.convert(sets.record, 0);
    } catch (const ValueFault& fault) {
      throw usageError(std::string("--set: ") + fault.what());
    }
    int32_t stored = lookup->counts().second;
    // Tested before the ranges are expanded, so 1-2000000000 does not become a huge list. With 100
    // records stored, 90-200 reports max(90, 101) = 101 and 150-160 reports 150, the first number
    // past the end.
    for (const RecordRange& range : ranges) {
      if (range.last > stored) {
        throw refused(name.text() + " has no live record " +
                      std::to_string(std::max(range.first, stored + 1)));
      }
    }
    // A number within the table may still have no live record, so all bookmarks are fetched before
    // the first rewrite.
    for (int32_t number : recordNumbersOf(ranges)) {
      named.emplace_back(number, liveBookmark(bookmarks, name, number, ""));
    }
  }

  // Declared out here because the writing pass uses them again. The reader is made from *source,
  // so `source` comes first and is destroyed after it.
  std::unique_ptr<InputSource> source;
  std::unique_ptr<RecordReader> reader;
  std::unique_ptr<RecordConverter> fileConverter;
  if (form) {
    source = std::make_unique<InputSource>(options.file, context.in());
    reader = makeRecordReader(*form, *source);
    fileConverter = std::make_unique<RecordConverter>(name.text(), columns, mode, true);
    // The checking pass converts the whole input without writing. The bookmark is dropped; the
    // lookup is made for the refusal it throws when the record is not live.
    checkRecords(*reader, *fileConverter, 1000, [&](int32_t number, int64_t line) {
      if (number == 0) {
        throw ValueFault(line, std::string("the record has no ") + kRecordField +
                                   " (the number of the record to rewrite)");
      }
      liveBookmark(bookmarks, name, number, source->name() + ":" + std::to_string(line) + ": ");
    });
  }

  std::vector<RecordRange> done;
  RecordUpdater updater(session, name, done);
  for (const auto& [number, bookmark] : named) {
    updater.rewrite(number, bookmark, setConverter.key(), setConverter.values());
  }
  if (reader) {
    try {
      reader->read(1000, [&](std::span<const InputRecord> block) {
        // Bound again for each block, since the reader's fields may have grown since the last one.
        fileConverter->bind(reader->fields());
        for (const InputRecord& record : block) {
          // Blocks of one row although the reader hands over up to 1000 records: rewrite locks and
          // sends a single record, with its own values.
          fileConverter->beginBlock(1);
          int32_t number = fileConverter->convert(record, 0);
          std::vector<uint8_t> bookmark =
              liveBookmark(bookmarks, name, number,
                           source->name() + ":" + std::to_string(record.line) + ": ");
          updater.rewrite(number, bookmark, fileConverter->key(), fileConverter->values());
        }
      });
    } catch (const ValueFault& fault) {
      // Only when the input changed after the checking pass.
      throw inputErrorOf(*source, fault);
    }
  }
  updater.close();
  lookup->close();
  std::string line = "updated " + recordCount(updater.count()) + " of " + name.text();
  // Left out when nothing was rewritten, as there are no ranges to show.
  if (!done.empty()) line += " (" + recordRangesText(done) + ")";
  std::fprintf(context.out(), "%s\n", line.c_str());
}

}  // namespace

void addUpdateCommand(CLI::App& app, CommandContext& context) {
  // Shared with the callback, which runs after this function has returned; the parser also writes
  // into these members then. `context` is captured by reference and must outlive the app.
  auto options = std::make_shared<UpdateOptions>();
  CLI::App* command = app.add_subcommand(
      "update", "rewrites records by number, changing only the columns named");
  command->add_option("table", options->table, "the table, LIBRARY.MEMBER")->required();
  // Not marked as required, because --input can take its place; runUpdate checks which
  // combinations make sense.
  command->add_option("records", options->records,
                      "the numbers of the records to rewrite (N or FIRST-LAST)");
  command->add_option("--set", options->sets,
                      "a column's new value for every record named: COLUMN=VALUE (repeatable; "
                      "a missing value as ., ._ or .A to .Z)")
      ->type_name("COLUMN=VALUE");
  command->add_option("--input", options->file,
                      "a file of changes: a _record column naming each record to rewrite, and "
                      "the columns that change (-: standard input)")
      ->type_name("FILE");
  command->add_option("--form", options->form,
                      "the --input file's form: csv, tsv, json or jsonl (default: from its name, "
                      "csv for standard input)")
      ->type_name("FORM");
  addValuesOption(*command, options->values);
  command->callback([options, &context] { runUpdate(*options, context); });
}

}  // namespace qor::qords
