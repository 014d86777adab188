/*
 * Builds each line in line_, escaping characters that would break the layout, and writes it in one
 * call.
 */
#include "qords/output/tsv_writer.h"

namespace qor::qords {

void TsvWriter::appendField(const std::string& text) {
  for (char c : text) {
    switch (c) {
      case '\t': line_ += "\\t"; break;
      case '\n': line_ += "\\n"; break;
      case '\r': line_ += "\\r"; break;
      // Escaping the backslash itself keeps a literal backslash followed by t distinct from an
      // escaped tab.
      case '\\': line_ += "\\\\"; break;
      default: line_ += c;
    }
  }
}

void TsvWriter::writeLine() {
  line_ += '\n';
  std::fwrite(line_.data(), 1, line_.size(), out_);
  // begin() and row() append without clearing first, so line_ has to be left empty here.
  line_.clear();
}

void TsvWriter::begin(const std::vector<OutputColumn>& columns) {
  for (size_t c = 0; c < columns.size(); ++c) {
    if (c > 0) line_ += '\t';
    appendField(columns[c].name);
  }
  writeLine();
}

void TsvWriter::row(const std::vector<Cell>& cells) {
  for (size_t c = 0; c < cells.size(); ++c) {
    if (c > 0) line_ += '\t';
    appendField(cells[c].text);
  }
  writeLine();
}

}  // namespace qor::qords
