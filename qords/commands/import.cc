// qords import FILE LIB.TABLE: makes a new table from a CSV, TSV, JSON or
// JSON Lines file (or standard input), its column types inferred from the
// values or given with --column, and adds the records in blocks; or puts a
// table file (.qtab) in through the host's table-file loader.
#include <memory>

#include "host/table_files/table_file.h"
#include "qords/app/commands.h"
#include "qords/app/progress.h"
#include "qords/client/command_error.h"
#include "qords/commands/record_adding.h"
#include "qords/input/column_inference.h"
#include "qords/input/input_record.h"
#include "qords/input/record_converter.h"
#include "qords/input/table_file_import.h"
#include "qords/values/latin1.h"

namespace qor::qords {

namespace {

// Filled in by the option parser. The `block` option's check admits only 1 to 1000000, so the cast
// to size_t in runImport cannot meet a negative number.
struct ImportOptions {
  std::string file;
  std::string table;
  std::string input;
  std::vector<std::string> columns;
  bool replace = false;
  int32_t block = 1000;
};

// Both ways of importing call this before they open the input, so a name that is taken is refused
// without a byte being read. With --replace the session is not asked at all.
void refuseExisting(Session& session, const TableName& name, bool replace) {
  if (!replace && session.exists(name)) {
    throw refused("table " + name.text() + " exists already (--replace replaces it)");
  }
}

// Joins the columns in table order, e.g. "Name char(8), Age num". Only character columns show a
// length; an empty list gives an empty text.
std::string columnsText(const std::vector<ColumnDefinition>& columns) {
  std::string text;
  for (const ColumnDefinition& column : columns) {
    if (!text.empty()) text += ", ";
    text += utf8FromLatin1(column.name) +
            (column.character ? " char(" + std::to_string(column.length) + ")" : " num");
  }
  return text;
}

// Hands the whole file to the host's loader instead of adding records, then opens the table that
// came of it, so the counts and columns reported are those of the new table.
void importTableFile(const ImportOptions& options, const TableName& name,
                     CommandContext& context) {
  Session& session = context.session();
  refuseExisting(session, name, options.replace);
  InputSource source(options.file, context.in());
  // The loader takes the file as one text, so all of it is held in memory; --block has no effect
  // here.
  std::string text;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, source.file())) > 0) text.append(buffer, n);
  // fread returns 0 both at the end of a file and on an error, so the source is checked before the
  // text is taken as complete.
  source.checkRead();
  try {
    // The file's table goes in under the name given on the command line. The handler for
    // TableFileError stands first because it can report a line and a reason; other exceptions
    // become a system error.
    host::loadTable(session.host().engine(), renamedTableFile(text, name));
  } catch (const host::TableFileError& error) {
    throw inputError(source.name(), error.line(), error.reason());
  } catch (const std::exception& error) {
    throw systemError("cannot put " + source.name() + " in as " + name.text() + ": " +
                      error.what());
  }
  auto dataset = session.open(name, OpenOptions{});
  // Properties and columns are copied out, so the DataSet can be closed before the report is
  // built. With 18 live and 19 stored records it says "18 records of 19 stored"; with a live count
  // of -1, "19 records stored".
  TableProperties properties = dataset->properties();
  std::vector<ColumnDefinition> columns = dataset->columns();
  dataset->close();
  // A table that does not know its live records says -1.
  std::string records = properties.logicalCount < 0
                            ? recordCount(properties.physicalCount) + " stored"
                            : recordCount(properties.logicalCount) + " of " +
                                  std::to_string(properties.physicalCount) + " stored";
  std::fprintf(context.out(), "imported %s into %s (%s; columns %s)\n", source.name().c_str(),
               name.text().c_str(), records.c_str(), columnsText(columns).c_str());
}

// Reads the input twice through one reader, because the table can be created only when the column
// types are known, and the last record may still bear on them. An input fault in the first pass
// ends the import before session.create is reached.
void runImport(const ImportOptions& options, CommandContext& context) {
  TableName name = parseTableName(options.table);
  // A given --input decides alone; the file's name counts only without it. So data.qtab with
  // --input csv is read as CSV.
  if (foldedName(options.input) == "qtab" ||
      (options.input.empty() && isTableFilePath(options.file))) {
    if (!options.columns.empty()) throw usageError("--column does not apply to a table file");
    importTableFile(options, name, context);
    return;
  }
  InputForm form = chooseInputForm(options.input, options.file);
  // Parsed before the session is used or the input opened, so that a bad --column fails early.
  std::vector<GivenColumn> given;
  for (const std::string& text : options.columns) given.push_back(parseGivenColumn(text));
  ColumnInference inference(std::move(given));
  Session& session = context.session();
  refuseExisting(session, name, options.replace);
  InputSource source(options.file, context.in());
  std::unique_ptr<RecordReader> reader = makeRecordReader(form, source);
  auto blockSize = static_cast<size_t>(options.block);

  // First pass: the columns, and every value checked against them.
  int64_t total = 0;
  try {
    // This pass has no total to show; the records counted here become the total of the adding
    // pass.
    Progress checking(context.err(), context.showProgress(), "checked", std::nullopt);
    reader->read(blockSize, [&](std::span<const InputRecord> block) {
      inference.look(*reader, block);
      total += static_cast<int64_t>(block.size());
      checking.advance(static_cast<int64_t>(block.size()));
    });
  } catch (const ValueFault& fault) {
    throw inputErrorOf(source, fault);
  }
  std::vector<ColumnDefinition> columns;
  try {
    // Asked for only after the last block has been looked at. A fault can surface here too, so it
    // is tied to the source in the same way.
    columns = inference.columns(*reader);
  } catch (const ValueFault& fault) {
    throw inputErrorOf(source, fault);
  }
  // Stops before session.create, so that with --replace an input without columns does not cost the
  // user the old table.
  if (columns.empty()) throw inputError(source.name(), 0, "the input names no columns");

  // Second pass: the table, and its records.
  auto dataset = session.create(name, columns, options.replace);
  AddedRecords added;
  try {
    // The columns made are compared with those asked for by position, ignoring letter case, and a
    // list that is too short counts as a missing column. The converter then works from the made
    // columns, so records are laid out for the table as it is.
    std::vector<ColumnDefinition> made = dataset->columns();
    for (size_t i = 0; i < columns.size(); ++i) {
      if (i >= made.size() || foldedName(made[i].name) != foldedName(columns[i].name)) {
        throw refused(name.text() + ": the DataSet did not make column " +
                      utf8FromLatin1(columns[i].name));
      }
    }
    RecordConverter converter(name.text(), made, ValueMode::kStored, false);
    added = addRecords(*dataset, *reader, converter, blockSize, total, context);
    // Closed inside the try, so that a refusal at closing also removes the table.
    dataset->close();
  } catch (const CommandError& error) {
    // A table half made is no import: it goes again.
    dataset.reset();
    std::string removed = "; " + name.text() + " is removed again";
    // A failing drop must not hide the first error: its text is appended, while the first error's
    // code and message are kept.
    try {
      session.drop(name);
    } catch (const CommandError& dropError) {
      removed = "; " + name.text() + " could not be removed: " + dropError.what();
    }
    throw CommandError(error.code(), error.what() + removed);
  }
  std::fprintf(context.out(), "%s; columns %s\n",
               addedText(added, "imported", "into", name).c_str(), columnsText(columns).c_str());
}

}  // namespace

void addImportCommand(CLI::App& app, CommandContext& context) {
  // The callback runs after this function has returned, so it shares ownership of the options the
  // parser writes to. The context is captured by reference and must outlive the app.
  auto options = std::make_shared<ImportOptions>();
  CLI::App* command = app.add_subcommand(
      "import", "makes a new table from a CSV, TSV, JSON, JSON Lines or table (.qtab) file");
  command->add_option("file", options->file, "the records (-: standard input)")->required();
  command->add_option("table", options->table, "the new table, LIBRARY.MEMBER")->required();
  command->add_option("--input", options->input,
                      "the file's form: csv, tsv, json, jsonl or qtab; default: from its name, "
                      "csv for standard input")
      ->type_name("FORM");
  // Each --column takes exactly one value. Without that limit, a file name after "--column
  // Age:num" would be taken as a second column.
  command->add_option("--column", options->columns,
                      "a column's type instead of the one its values suggest: NAME:num or "
                      "NAME:char:LENGTH (repeatable)")
      ->allow_extra_args(false)
      ->type_name("NAME:TYPE");
  command->add_flag("--replace", options->replace, "replace the table if it exists");
  command->add_option("--block", options->block, "records per AddRecords call (default 1000)")
      ->check(CLI::Range(1, 1000000))
      ->type_name("N");
  command->callback([options, &context] { runImport(*options, context); });
}

}  // namespace qor::qords
