#pragma once
// An aligned table for people: a header and rows of cells, each column as
// wide as its widest cell, numbers (cells marked right) aligned right.
#include <cstdio>
#include <string>
#include <vector>

namespace qor::qords {

class TextTable {
 public:
  // The column titles; `rightAligned[i]` for columns of numbers.
  TextTable(std::vector<std::string> header, std::vector<bool> rightAligned = {});
  void addRow(std::vector<std::string> cells);
  // Writes the header, a rule and the rows.
  void print(std::FILE* out) const;

 private:
  std::vector<std::string> header_;
  std::vector<bool> right_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace qor::qords
