// qords read LIB.TABLE: a table's rows on standard output, read in blocks of
// ReadRecords_2 calls and written as each block comes, so memory stays the
// same for any number of rows.
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "qords/app/commands.h"
#include "qords/app/progress.h"
#include "qords/client/command_error.h"
#include "qords/output/record_writer.h"
#include "qords/output/table_rows.h"
#include "qords/values/format_text.h"

namespace qor::qords {

namespace {

// Two fields use a value the user cannot type to mean "not given": `from` is 0 where the option
// admits 1 and up, and `limit` is -1 where it admits 0 and up.
struct ReadOptions {
  std::string table;
  std::vector<std::string> columns;
  std::vector<std::string> formats;
  std::string values;  // empty: the output form's default
  bool first = false;
  bool last = false;
  int32_t from = 0;
  bool backward = false;
  int64_t limit = -1;  // -1: no limit
  std::string missing = "empty";
  std::string with;
  std::string output = "table";
  int32_t block = 1000;
};

// COLUMN=FORMAT of --format; throws a usage error for any other text.
std::pair<std::string, FormatText> parseFormatOverride(const std::string& text) {
  // The first equals sign divides the text: "Height=E10." gives column Height and format E10., and
  // a later one would belong to the format. "=E10." is refused because it names no column.
  size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0) {
    throw usageError("--format: '" + text + "' is not COLUMN=FORMAT");
  }
  std::string format = text.substr(equals + 1);
  std::optional<FormatText> parsed = parseFormatText(format);
  if (!parsed) throw usageError("--format: '" + format + "' is not a format (e.g. F8.2, $12.)");
  return {text.substr(0, equals), *parsed};
}

// The rows the read will give when that is known before it starts.
std::optional<int64_t> expectedRows(ClientDataSet& dataset, const RowsRequest& request) {
  using Start = RowsRequest::Start;
  // The read covers the whole table when it starts at the end it moves away from: the first record
  // going forward, the last going backward, or the default. With --last alone or --from, the
  // table's count says nothing about the rows to come.
  bool wholeTable = request.start == Start::kDefault ||
                    (request.start == Start::kFirst && !request.backward) ||
                    (request.start == Start::kLast && request.backward);
  std::optional<int64_t> rows;
  if (wholeTable) rows = dataset.counts().first;
  // The smaller figure wins: 19 rows with a limit of 5 give 5. When the start leaves the row count
  // unknown, the limit stands alone as the most that can come; with neither, there is no total.
  if (request.limit) rows = rows ? std::min(*rows, *request.limit) : *request.limit;
  return rows;
}

// Turns the options into one RowsRequest, then passes rows block by block from the DataSet to the
// writer. Option values are not checked again here, since the parser has already limited them.
void runRead(const ReadOptions& options, CommandContext& context) {
  // Taken without a check because the parser admits only the five names listed for --output. A
  // name added there must be known to outputFormFromName as well, or this would dereference an
  // empty optional.
  OutputForm form = *outputFormFromName(options.output);
  RowsRequest request;
  bool numbersAsNumbers = form == OutputForm::kJson || form == OutputForm::kJsonLines;
  // Without --values the output form decides: json and jsonl get stored values, table, csv and tsv
  // formatted ones. A given --values wins over the form, so "--values formatted" also applies to
  // json.
  request.formatted = options.values.empty() ? !numbersAsNumbers : options.values == "formatted";
  request.columns = options.columns;
  for (const std::string& text : options.formats) request.formats.push_back(parseFormatOverride(text));
  // At most one of the three starts is given, as the parser makes them exclude each other, so the
  // order of these tests does not matter. With none given, the request keeps its own default
  // start.
  if (options.first) request.start = RowsRequest::Start::kFirst;
  if (options.last) request.start = RowsRequest::Start::kLast;
  if (options.from > 0) {
    request.start = RowsRequest::Start::kRecord;
    request.record = options.from;
  }
  request.backward = options.backward;
  // 0 is a real limit and is passed on; only the -1 of an absent option leaves the request without
  // one.
  if (options.limit >= 0) request.limit = options.limit;
  request.missingCodes = options.missing == "codes";
  if (options.with == "bookmarks") request.with = RowsRequest::Extra::kBookmarks;
  if (options.with == "numbers") request.with = RowsRequest::Extra::kRecordNumbers;
  request.block = options.block;
  request.keepAlignment = form == OutputForm::kTable;

  TableName name = parseTableName(options.table);
  auto dataset = context.session().open(name, OpenOptions{});
  // The engine's column numbers are looked up only when columns or formats are named, which spares
  // a plain read the extra work.
  if (!request.columns.empty() || !request.formats.empty()) {
    request.columnNumbers = engineColumnNumbers(context.session(), name);
  }
  TableRows rows(*dataset, request);
  std::optional<int64_t> total;
  // The total serves the progress line alone, so the table is not asked for its counts when none
  // is shown.
  if (context.showProgress()) total = expectedRows(*dataset, request);
  Progress progress(context.err(), context.showProgress(), "read", total);

  std::FILE* out = context.out();
  std::unique_ptr<RecordWriter> writer = makeRecordWriter(form, out);
  // The first block is read before anything is written, so that a read the
  // DataSet refuses writes nothing at all.
  bool more = rows.nextBlock();
  // Called even when the first block is empty, so a table without rows still gets whatever the
  // form writes at its beginning and end.
  writer->begin(rows.columns());
  // One vector serves every row and is filled anew each time, so a writer must be done with the
  // cells when row() returns.
  std::vector<Cell> cells;
  for (; more; more = rows.nextBlock()) {
    for (int32_t r = 0; r < rows.blockRows(); ++r) {
      rows.fillRow(r, cells);
      writer->row(cells);
    }
    // A stream's error flag stays set, so one look per block finds an earlier failed write too and
    // ends the read instead of fetching the rest of the table.
    if (std::ferror(out)) throw systemError("cannot write the output");
    progress.advance(rows.blockRows());
  }
  writer->end();
  progress.finish();
  dataset->close();
}

}  // namespace

void addReadCommand(CLI::App& app, CommandContext& context) {
  // The parser writes into these fields and the callback reads them after this function has
  // returned, so the callback holds a share.
  auto options = std::make_shared<ReadOptions>();
  CLI::App* command = app.add_subcommand(
      "read",
      "a table's rows on standard output.\n"
      "Values: formatted texts (each column's display format) are the default for the\n"
      "table, csv and tsv outputs; stored values (numbers at full precision) for json\n"
      "and jsonl, where numbers are JSON numbers.");
  command->add_option("table", options->table, "the table, LIBRARY.MEMBER")->required();
  // The delimiter splits one argument into several entries: "-c Name,Age" gives two columns.
  command->add_option("-c,--columns", options->columns,
                      "the columns to show, by name, comma-separated (default: every column)")
      ->delimiter(',')
      ->type_name("A,B,...");
  command->add_option("--format", options->formats,
                      "show COLUMN in display format FORMAT (e.g. --format Height=E10.); "
                      "repeatable")
      ->type_name("COLUMN=FORMAT");
  command->add_option("--values", options->values,
                      "formatted (display texts) or stored (values as stored); the default "
                      "depends on --output, see above")
      ->check(CLI::IsMember({"formatted", "stored"}));
  CLI::Option* first = command->add_flag("--first", options->first,
                                         "start at the first record (the default reading forward)");
  CLI::Option* last = command->add_flag("--last", options->last,
                                        "start at the last record (the default with --backward)");
  CLI::Option* from = command->add_option("--from", options->from,
                                          "start at record number N (a deleted record: the next "
                                          "live one in the direction read)")
                          ->check(CLI::Range(1, INT32_MAX))
                          ->type_name("N");
  // These calls cover all three pairs, since an exclusion in CLI11 works both ways. runRead relies
  // on it when it sets the start.
  first->excludes(last)->excludes(from);
  last->excludes(from);
  command->add_flag("--backward", options->backward, "read towards the first record");
  // The range begins at 0, so a user cannot type the -1 that stands for no limit.
  command->add_option("-n,--limit", options->limit, "at most N rows")
      ->check(CLI::Range(int64_t{0}, int64_t{INT64_MAX}))
      ->type_name("N");
  command->add_option("--missing", options->missing,
                      "missing numeric values as empty fields / JSON null (empty, the default) "
                      "or as their codes . ._ .A to .Z (codes)")
      ->check(CLI::IsMember({"empty", "codes"}));
  command->add_option("--with", options->with,
                      "an extra first column: each record's bookmark in hex (bookmarks, column "
                      "_bookmark) or its record number (numbers, column _record)")
      ->check(CLI::IsMember({"bookmarks", "numbers"}));
  command->add_option("-o,--output", options->output,
                      "table (aligned, the default), csv, tsv, json (one array) or jsonl (one "
                      "object a line)")
      ->check(CLI::IsMember({"table", "csv", "tsv", "json", "jsonl"}));
  // The block size changes how many rows are fetched and held at a time, not which rows are
  // written.
  command->add_option("--block", options->block, "rows per ReadRecords_2 call (default 1000)")
      ->check(CLI::Range(1, 1000000))
      ->type_name("N");
  command->callback([options, &context] { runRead(*options, context); });
}

}  // namespace qor::qords
