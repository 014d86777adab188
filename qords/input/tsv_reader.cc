/*
 * Reads tab-separated text into records, taking the column names from the first line that is not
 * empty. Each line is stripped of its ending and split into fieldTexts_, where count_ tells how
 * many entries belong to the current line. The header's entries become fields, and those of later
 * lines are swapped into the values of a record.
 */
#include "qords/input/tsv_reader.h"

#include <cstdio>
#include <cstdlib>

#include "qords/input/line_input.h"
#include "qords/values/latin1.h"

namespace qor::qords {

std::string TsvReader::place(bool header) const {
  if (header) return "the name of column " + std::to_string(count_ + 1);
  if (count_ < fields().size()) return "column " + utf8FromLatin1(fields()[count_].name);
  return "field " + std::to_string(count_ + 1);
}

void TsvReader::split(std::string_view line, int64_t number, bool header) {
  count_ = 0;
  std::string raw;
  std::string problem;
  size_t start = 0;
  while (true) {
    // The split at tabs comes before unescaping, so a tab written as an escape stays inside its
    // field: a\tb is one field.
    size_t tab = line.find('\t', start);
    std::string_view field =
        line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
    raw.clear();
    for (size_t i = 0; i < field.size(); ++i) {
      if (field[i] != '\\') {
        raw += field[i];
        continue;
      }
      // A zero character stands for the end of the field here, so that a trailing backslash gets
      // its own message.
      char next = i + 1 < field.size() ? field[i + 1] : '\0';
      switch (next) {
        case 't': raw += '\t'; break;
        case 'n': raw += '\n'; break;
        case 'r': raw += '\r'; break;
        case '\\': raw += '\\'; break;
        default: {
          std::string what = next == '\0' ? "a backslash ends the text"
                                           : "an unknown escape \\" + std::string(1, next);
          fail(number, place(header) + ": " + what + " (\\t, \\n, \\r and \\\\ are the escapes)");
        }
      }
      ++i;
    }
    std::optional<std::string> latin1 = latin1FromInput(raw, problem);
    if (!latin1) fail(number, place(header) + (header ? " " : ": the text ") + problem);
    // The vector grows but never shrinks, which lets later lines reuse its strings; entries from
    // count_ on are left from earlier lines.
    if (fieldTexts_.size() == count_) fieldTexts_.emplace_back();
    fieldTexts_[count_++] = std::move(*latin1);
    if (tab == std::string_view::npos) return;
    start = tab + 1;
  }
}

void TsvReader::readRecords() {
  std::FILE* in = source_.file();
  LineInput lines(in);
  int64_t number = 0;
  bool header = true;
  size_t columns = 0;
  while (std::optional<std::string_view> next = lines.next()) {
    ++number;
    std::string_view line = *next;
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The mark has to go before the header is split, or it would become part of the first column's
    // name.
    if (number == 1 && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);  // byte order mark
    // Empty lines before the header are skipped whatever the column count; after it, they are
    // records only when there is a single column.
    if (line.empty() && (header || columns > 1)) continue;
    split(line, number, header);
    if (header) {
      for (size_t i = 0; i < count_; ++i) addHeaderField(fieldTexts_[i], number, i);
      columns = count_;
      header = false;
      continue;
    }
    if (count_ != columns) {
      fail(number, "the record has " + std::to_string(count_) +
                       (count_ == 1 ? " field" : " fields") + " for " + std::to_string(columns) +
                       (columns == 1 ? " column" : " columns"));
    }
    InputRecord& record = beginRecord(number);
    for (size_t i = 0; i < columns; ++i) {
      InputValue& value = valueToFill(record, i, number);
      value.kind = InputValue::Kind::kField;
      // Swapping avoids a copy and hands the value's former string back for the next line to
      // reuse.
      value.text.swap(fieldTexts_[i]);
    }
    endRecord();
  }
  // The header is still awaited when there was no line at all or every line was empty.
  if (header) fail(0, "the input is empty: a header line of column names comes first");
}

}  // namespace qor::qords
