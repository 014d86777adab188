// qords export LIB.TABLE FILE: the whole table, stored values at full
// precision, to a file (or standard output) as CSV, TSV, JSON or JSON Lines,
// in the text forms `qords import` reads back exactly; or as a text table
// file (.qtab), which the host writes itself. A file is replaced only once
// it is written whole.
#include <cctype>
#include <memory>
#include <optional>
#include <string>

#include "host/table_files/table_file.h"
#include "qords/app/commands.h"
#include "qords/app/progress.h"
#include "qords/client/command_error.h"
#include "qords/output/atomic_output_file.h"
#include "qords/output/record_writer.h"
#include "qords/output/table_rows.h"

namespace qor::qords {

namespace {

struct ExportOptions {
  std::string table;
  std::string file;
  std::string output;  // empty: from the file's extension
  std::string missing = "empty";
};

// The extension of a path's last part ("" when it has none), in lower case.
std::string extensionOf(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

// The form of the export: --output, else the file's extension; standard
// output without --output is CSV.
OutputForm exportForm(const ExportOptions& options) {
  if (!options.output.empty()) return *outputFormFromName(options.output);
  if (options.file == "-") return OutputForm::kCsv;
  std::string extension = extensionOf(options.file);
  std::optional<OutputForm> form = outputFormFromName(extension);
  if (!form || *form == OutputForm::kTable) {
    throw usageError("cannot tell the form of '" + options.file +
                     "' from its extension (.csv, .tsv, .json, .jsonl, .qtab): give --output");
  }
  return *form;
}

// Writes every row of the table through `writer`.
void writeRows(ClientDataSet& dataset, const ExportOptions& options, std::FILE* out,
               OutputForm form, CommandContext& context) {
  RowsRequest request;
  request.formatted = false;
  request.start = RowsRequest::Start::kFirst;
  request.missingCodes = options.missing == "codes";
  TableRows rows(dataset, request);
  std::optional<int64_t> total;
  if (context.showProgress()) total = dataset.counts().first;
  Progress progress(context.err(), context.showProgress(), "exported", total);
  std::unique_ptr<RecordWriter> writer = makeRecordWriter(form, out);
  // The first block is read before anything is written, so that a read the
  // DataSet refuses writes nothing at all.
  bool more = rows.nextBlock();
  writer->begin(rows.columns());
  std::vector<Cell> cells;
  for (; more; more = rows.nextBlock()) {
    for (int32_t r = 0; r < rows.blockRows(); ++r) {
      rows.fillRow(r, cells);
      writer->row(cells);
    }
    if (std::ferror(out)) throw systemError("cannot write " + options.file);
    progress.advance(rows.blockRows());
  }
  writer->end();
}

void runExport(const ExportOptions& options, CommandContext& context) {
  TableName name = parseTableName(options.table);
  bool tableFile = options.output.empty() && extensionOf(options.file) == "qtab";
  if (tableFile && options.missing != "empty") {
    throw usageError("--missing does not apply to a .qtab file, which keeps every code");
  }
  OutputForm form = tableFile ? OutputForm::kCsv : exportForm(options);
  // The DataSet opens the table first, so that a table that is not there is
  // refused as every command refuses it, before any file is made.
  auto dataset = context.session().open(name, OpenOptions{});
  if (tableFile) {
    host::Table* table = context.session().host().engine().findTable(name.library, name.member);
    if (table == nullptr) throw refused("cannot open " + name.text() + ": no such table");
    try {
      host::saveTableFile(*table, options.file);
    } catch (const host::TableFileError& e) {
      throw systemError(e.reason());
    }
  } else if (options.file == "-") {
    writeRows(*dataset, options, context.out(), form, context);
  } else {
    AtomicOutputFile file(options.file);
    writeRows(*dataset, options, file.stream(), form, context);
    file.commit();
  }
  dataset->close();
}

}  // namespace

void addExportCommand(CLI::App& app, CommandContext& context) {
  auto options = std::make_shared<ExportOptions>();
  CLI::App* command = app.add_subcommand(
      "export",
      "a whole table, stored values at full precision, to FILE (- for standard output)\n"
      "as csv, tsv, json or jsonl, or as a text table file when FILE ends in .qtab;\n"
      "a file is replaced only once it is written whole.");
  command->add_option("table", options->table, "the table, LIBRARY.MEMBER")->required();
  command->add_option("file", options->file, "the file to write, or - for standard output")
      ->required();
  command->add_option("-o,--output", options->output,
                      "csv, tsv, json or jsonl (default: from FILE's extension; csv for -)")
      ->check(CLI::IsMember({"csv", "tsv", "json", "jsonl"}));
  command->add_option("--missing", options->missing,
                      "missing numeric values as empty fields / JSON null (empty, the default) "
                      "or as their codes . ._ .A to .Z (codes)")
      ->check(CLI::IsMember({"empty", "codes"}));
  command->callback([options, &context] { runExport(*options, context); });
}

}  // namespace qor::qords
