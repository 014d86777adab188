#pragma once
// Tab-separated values: a header row of column names, then one line per
// record, fields separated by tabs. A tab, line feed, carriage return or
// backslash in a value is written \t, \n, \r or \\, so every record is one
// line. Missing values are empty fields or their codes.
#include <cstdio>
#include <string>
#include <vector>

#include "qords/output/record_writer.h"

namespace qor::qords {

class TsvWriter : public RecordWriter {
 public:
  explicit TsvWriter(std::FILE* out) : out_(out) {}
  void begin(const std::vector<OutputColumn>& columns) override;
  void row(const std::vector<Cell>& cells) override;
  void end() override {}

 private:
  void appendField(const std::string& text);
  void writeLine();

  std::FILE* out_;
  std::string line_;
};

}  // namespace qor::qords
