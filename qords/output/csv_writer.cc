#include "qords/output/csv_writer.h"

#include <csv.h>

namespace qor::qords {

namespace {

bool needsQuotes(const std::string& text) {
  if (text.empty()) return false;
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  if (blank(text.front()) || blank(text.back())) return true;
  return text.find_first_of(",\"\r\n") != std::string::npos;
}

}  // namespace

void CsvWriter::appendField(const std::string& text) {
  if (!needsQuotes(text)) {
    line_ += text;
    return;
  }
  // Two quotes around it and every quote doubled: at most twice as long plus two.
  size_t at = line_.size();
  line_.resize(at + 2 * text.size() + 2);
  size_t written = csv_write(line_.data() + at, line_.size() - at, text.data(), text.size());
  line_.resize(at + written);
}

void CsvWriter::writeLine() {
  line_ += '\n';
  std::fwrite(line_.data(), 1, line_.size(), out_);
  line_.clear();
}

void CsvWriter::begin(const std::vector<OutputColumn>& columns) {
  for (size_t c = 0; c < columns.size(); ++c) {
    if (c > 0) line_ += ',';
    appendField(columns[c].name);
  }
  writeLine();
}

void CsvWriter::row(const std::vector<Cell>& cells) {
  // A line with one empty field would be an empty line, which readers skip:
  // the field is quoted so that the record stays.
  if (cells.size() == 1 && cells[0].text.empty()) {
    line_ = "\"\"";
    writeLine();
    return;
  }
  for (size_t c = 0; c < cells.size(); ++c) {
    if (c > 0) line_ += ',';
    appendField(cells[c].text);
  }
  writeLine();
}

}  // namespace qor::qords
