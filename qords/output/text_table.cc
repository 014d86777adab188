/*
 * Collects rows in memory and prints them aligned, since column widths are known only after the
 * last row.
 */
#include "qords/output/text_table.h"

#include <algorithm>

#include "qords/values/latin1.h"

namespace qor::qords {

TextTable::TextTable(std::vector<std::string> header, std::vector<bool> rightAligned)
    : header_(std::move(header)), right_(std::move(rightAligned)) {
  right_.resize(header_.size(), false);
}

void TextTable::addRow(std::vector<std::string> cells) {
  // A short row gains empty cells and a long one loses its extras, which keeps print()'s indexes
  // into widths and right_ in range.
  cells.resize(header_.size());
  rows_.push_back(std::move(cells));
}

void TextTable::print(std::FILE* out) const {
  std::vector<size_t> widths(header_.size());
  for (size_t c = 0; c < header_.size(); ++c) widths[c] = utf8Length(header_[c]);
  for (const auto& row : rows_)
    for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], utf8Length(row[c]));
  auto line = [&](const std::vector<std::string>& cells) {
    std::string text;
    for (size_t c = 0; c < cells.size(); ++c) {
      // Widths count characters, not bytes; each is at least the cell's length, so the subtraction
      // cannot wrap.
      std::string pad(widths[c] - utf8Length(cells[c]), ' ');
      if (c > 0) text += "  ";
      // A left-aligned last column gets no padding, which avoids trailing blanks.
      text += right_[c] ? pad + cells[c] : (c + 1 == cells.size() ? cells[c] : cells[c] + pad);
    }
    std::fprintf(out, "%s\n", text.c_str());
  };
  line(header_);
  std::vector<std::string> rule;
  for (size_t width : widths) rule.push_back(std::string(width, '-'));
  line(rule);
  for (const auto& row : rows_) line(row);
}

}  // namespace qor::qords
