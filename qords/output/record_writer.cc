/*
 * Maps output forms to their names and back through one table, and makes the writer for a form.
 * Both lookups scan kFormNames, so a new form needs an entry there as well as a case in
 * makeRecordWriter().
 */
#include "qords/output/record_writer.h"

#include "qords/output/aligned_table_writer.h"
#include "qords/output/csv_writer.h"
#include "qords/output/json_writer.h"
#include "qords/output/tsv_writer.h"

namespace qor::qords {

namespace {

struct FormName {
  OutputForm form;
  const char* name;
};
constexpr FormName kFormNames[] = {{OutputForm::kTable, "table"},
                                   {OutputForm::kCsv, "csv"},
                                   {OutputForm::kTsv, "tsv"},
                                   {OutputForm::kJson, "json"},
                                   {OutputForm::kJsonLines, "jsonl"}};

}  // namespace

const char* outputFormName(OutputForm form) {
  for (const FormName& entry : kFormNames)
    if (entry.form == form) return entry.name;
  // Reached for a form without an entry in kFormNames; callers get an empty name, not null.
  return "";
}

// The match is exact: "csv" is found, "CSV" gives nullopt.
std::optional<OutputForm> outputFormFromName(const std::string& name) {
  for (const FormName& entry : kFormNames)
    if (name == entry.name) return entry.form;
  return std::nullopt;
}

std::unique_ptr<RecordWriter> makeRecordWriter(OutputForm form, std::FILE* out) {
  switch (form) {
    case OutputForm::kTable: return std::make_unique<AlignedTableWriter>(out);
    case OutputForm::kCsv: return std::make_unique<CsvWriter>(out);
    case OutputForm::kTsv: return std::make_unique<TsvWriter>(out);
    // Both JSON forms share one class; the flag picks the array or one object per line.
    case OutputForm::kJson: return std::make_unique<JsonWriter>(out, false);
    case OutputForm::kJsonLines: return std::make_unique<JsonWriter>(out, true);
  }
  return nullptr;
}

}  // namespace qor::qords
