#pragma once
// Records as qords writes them: a header of column names, then rows of
// cells, in one of the output forms (CSV, TSV, JSON, JSON Lines, an aligned
// table). Writers stream: each row goes out as it comes, so any number of
// rows takes the same memory. Values follow qords/values/value_text.h.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qor::qords {

enum class OutputForm { kTable, kCsv, kTsv, kJson, kJsonLines };

// "table", "csv", "tsv", "json", "jsonl".
const char* outputFormName(OutputForm form);
// The form of a name above; nullopt for any other.
std::optional<OutputForm> outputFormFromName(const std::string& name);

// A column of the output.
struct OutputColumn {
  std::string name;  // UTF-8
  // Numbers align right in the aligned table.
  bool rightAligned = false;
  // The aligned table's width for the column's values (the header may widen
  // it); a longer value is written whole.
  size_t width = 0;
};

// One value of a row.
struct Cell {
  enum class Kind {
    kText,     // a text (a JSON string)
    kNumber,   // a number's text (numberText; a JSON number)
    kMissing,  // a missing value: `text` is empty (JSON null) or its code (a JSON string)
  };
  Kind kind = Kind::kText;
  std::string text;  // UTF-8
};

class RecordWriter {
 public:
  virtual ~RecordWriter() = default;
  // Writes what comes before the rows (the header) for these columns.
  virtual void begin(const std::vector<OutputColumn>& columns) = 0;
  // Writes one row: one cell per column of begin().
  virtual void row(const std::vector<Cell>& cells) = 0;
  // Writes what comes after the rows.
  virtual void end() = 0;
};

// A writer of `form` onto `out` (which it does not close).
std::unique_ptr<RecordWriter> makeRecordWriter(OutputForm form, std::FILE* out);

}  // namespace qor::qords
