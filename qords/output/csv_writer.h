#pragma once
// CSV as RFC 4180 has it: a header row of column names, then one line per
// record ending in a line feed (as the sqlite3 shell writes it). A field is
// quoted, through libcsv, when it holds a comma, a quote or a line break, or
// begins or ends with a blank or tab (which CSV readers, libcsv among them,
// would otherwise drop). Missing values are empty fields or their codes.
#include <cstdio>
#include <string>
#include <vector>

#include "qords/output/record_writer.h"

namespace qor::qords {

class CsvWriter : public RecordWriter {
 public:
  explicit CsvWriter(std::FILE* out) : out_(out) {}
  void begin(const std::vector<OutputColumn>& columns) override;
  void row(const std::vector<Cell>& cells) override;
  void end() override {}

 private:
  // Appends one field to line_, quoted where it must be.
  void appendField(const std::string& text);
  // Writes line_ and a line feed.
  void writeLine();

  std::FILE* out_;
  std::string line_;
};

}  // namespace qor::qords
