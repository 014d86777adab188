/*
 * Writes rows as padded text lines, each built in line_ and written whole. begin must come before
 * any row, as it fixes the widths that appendCell pads to.
 */
#include "qords/output/aligned_table_writer.h"

#include <algorithm>

#include "qords/values/latin1.h"

namespace qor::qords {

void AlignedTableWriter::appendCell(size_t column, const std::string& text) {
  const OutputColumn& c = columns_[column];
  if (column > 0) line_ += "  ";
  size_t length = utf8Length(text);
  // Sizes are unsigned, so a longer text must be caught before subtracting: width 6 pads "Alfred"
  // by 0 and "Jane" by 2.
  size_t pad = c.width > length ? c.width - length : 0;
  if (c.rightAligned) {
    line_.append(pad, ' ');
    line_ += text;
  } else {
    line_ += text;
    if (column + 1 < columns_.size()) line_.append(pad, ' ');
  }
}

// For a line of blanks alone the search finds nothing, and npos + 1 wraps to 0, so the whole line
// is erased.
void AlignedTableWriter::writeLine() {
  // An empty last cell leaves the padding before it at the end.
  line_.erase(line_.find_last_not_of(' ') + 1);
  line_ += '\n';
  std::fwrite(line_.data(), 1, line_.size(), out_);
  line_.clear();
}

void AlignedTableWriter::begin(const std::vector<OutputColumn>& columns) {
  columns_ = columns;
  for (OutputColumn& c : columns_) c.width = std::max(c.width, utf8Length(c.name));
  for (size_t c = 0; c < columns_.size(); ++c) appendCell(c, columns_[c].name);
  writeLine();
  for (size_t c = 0; c < columns_.size(); ++c) appendCell(c, std::string(columns_[c].width, '-'));
  writeLine();
}

void AlignedTableWriter::row(const std::vector<Cell>& cells) {
  for (size_t c = 0; c < cells.size(); ++c) appendCell(c, cells[c].text);
  writeLine();
}

}  // namespace qor::qords
