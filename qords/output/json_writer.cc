#include "qords/output/json_writer.h"

#include <nlohmann/json.hpp>

namespace qor::qords {

namespace {

// A text as a JSON string, quotes and escapes done by nlohmann.
void appendString(std::string& line, const std::string& text) {
  line += nlohmann::json(text).dump();
}

}  // namespace

void JsonWriter::begin(const std::vector<OutputColumn>& columns) {
  keys_.clear();
  for (const OutputColumn& column : columns) {
    std::string key;
    appendString(key, column.name);
    keys_.push_back(key + ":");
  }
  if (!lines_) std::fputs("[", out_);
}

void JsonWriter::row(const std::vector<Cell>& cells) {
  line_.clear();
  if (!lines_) line_ += firstRow_ ? "\n" : ",\n";
  firstRow_ = false;
  line_ += '{';
  for (size_t c = 0; c < cells.size(); ++c) {
    if (c > 0) line_ += ',';
    line_ += keys_[c];
    const Cell& cell = cells[c];
    switch (cell.kind) {
      case Cell::Kind::kNumber:
        // JSON has no infinities: those few go as their texts.
        if (cell.text == "-0") {
          // "-0" would read back as the integer 0: the sign would be lost.
          line_ += "-0.0";
        } else if (cell.text.find("inf") == std::string::npos && cell.text != "nan") {
          line_ += cell.text;
        } else {
          appendString(line_, cell.text);
        }
        break;
      case Cell::Kind::kMissing:
        if (cell.text.empty()) {
          line_ += "null";
        } else {
          appendString(line_, cell.text);
        }
        break;
      case Cell::Kind::kText:
        appendString(line_, cell.text);
        break;
    }
  }
  line_ += '}';
  if (lines_) line_ += '\n';
  std::fwrite(line_.data(), 1, line_.size(), out_);
}

void JsonWriter::end() {
  if (!lines_) std::fputs(firstRow_ ? "]\n" : "\n]\n", out_);
}

}  // namespace qor::qords
