#pragma once
// An aligned table for people, written as the rows come: every column's
// width is known before the first row (the column's declared width, or its
// name's when that is longer), so nothing is held back. Numbers align right,
// texts left; a value longer than its column is written whole.
#include <cstdio>
#include <string>
#include <vector>

#include "qords/output/record_writer.h"

namespace qor::qords {

class AlignedTableWriter : public RecordWriter {
 public:
  explicit AlignedTableWriter(std::FILE* out) : out_(out) {}
  void begin(const std::vector<OutputColumn>& columns) override;
  void row(const std::vector<Cell>& cells) override;
  void end() override {}

 private:
  // Appends one cell, padded to its column's width (the last column's texts
  // are not padded: no trailing blanks).
  void appendCell(size_t column, const std::string& text);
  void writeLine();

  std::FILE* out_;
  std::vector<OutputColumn> columns_;
  std::string line_;
};

}  // namespace qor::qords
