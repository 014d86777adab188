// qords add LIB.TABLE [FILE]: appends the records of a CSV, TSV, JSON or
// JSON Lines file (or standard input) to a table, in blocks of AddRecords
// calls. The whole input is checked before the first call, so bad input
// ends the command with the table as it was.
#include <memory>

#include "qords/app/commands.h"
#include "qords/app/progress.h"
#include "qords/client/command_error.h"
#include "qords/commands/record_adding.h"
#include "qords/input/input_record.h"
#include "qords/input/record_converter.h"
#include "qords/input/value_options.h"

namespace qor::qords {

namespace {

struct AddOptions {
  std::string table;
  std::string file;
  std::string input;
  std::string values = "stored";
  int32_t block = 1000;
};

void runAdd(const AddOptions& options, CommandContext& context) {
  TableName name = parseTableName(options.table);
  InputForm form = chooseInputForm(options.input, options.file);
  ValueMode mode = valueModeFromName(options.values);
  InputSource source(options.file, context.in());
  std::unique_ptr<RecordReader> reader = makeRecordReader(form, source);

  OpenOptions open;
  open.update = true;
  auto dataset = context.session().open(name, open);
  RecordConverter converter(name.text(), dataset->columns(), mode, false);
  auto blockSize = static_cast<size_t>(options.block);
  int64_t total = 0;
  {
    Progress checking(context.err(), context.showProgress(), "checked", std::nullopt);
    total = checkRecords(*reader, converter, blockSize, {},
                         [&](int64_t records) { checking.advance(records); });
  }
  AddedRecords added = addRecords(*dataset, *reader, converter, blockSize, total, context);
  dataset->close();
  std::fprintf(context.out(), "%s\n", addedText(added, "added", "to", name).c_str());
}

}  // namespace

void addAddCommand(CLI::App& app, CommandContext& context) {
  auto options = std::make_shared<AddOptions>();
  CLI::App* command = app.add_subcommand(
      "add", "adds the records of a CSV, TSV, JSON or JSON Lines file to a table");
  command->add_option("table", options->table, "the table, LIBRARY.MEMBER")->required();
  command->add_option("file", options->file, "the records (default or -: standard input)");
  command->add_option("--input", options->input,
                      "the file's form: csv, tsv, json (an array of objects) or jsonl (one "
                      "object per line); default: from its name, csv for standard input")
      ->type_name("FORM");
  addValuesOption(*command, options->values);
  command->add_option("--block", options->block, "records per AddRecords call (default 1000)")
      ->check(CLI::Range(1, 1000000))
      ->type_name("N");
  command->callback([options, &context] { runAdd(*options, context); });
}

}  // namespace qor::qords
