// Writing a table file (see table_file.h for the format).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/format_service/format_service.h"
#include "host/table_files/table_file.h"

namespace qor::host {

namespace {

std::string quoted(const std::string& text) {
  // The format holds one item per line, so a break inside a text would cut its item in two.
  if (text.find_first_of("\r\n") != std::string::npos) {
    throw TableFileError(0, "a text with a line break cannot be written: '" + text + "'");
  }
  std::string out = "'";
  for (char c : text) {
    out += c;
    // A quote in the text is doubled, as in 'it''s', so that it does not end the text.
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

std::string bare(const std::string& name) {
  // A bare name has no quoting, so characters that separate attributes, open a text or end the
  // line are refused, as is an empty name.
  if (name.empty() || name.find_first_of(" \t'=\r\n") != std::string::npos) {
    throw TableFileError(0, "the name '" + name + "' cannot be written bare");
  }
  return name;
}

// The shortest decimal form that reads back as the same double.
std::string number(double value) {
  // Missing values leave here, as "." or, for code 'A', as ".A"; the steps below handle ordinary
  // numbers.
  if (char code = missingCode(value)) return code == '.' ? "." : std::string(".") + code;
  if (std::isinf(value)) throw TableFileError(0, "an infinite value cannot be written");
  char buffer[40];
  // 0.1 reads back from 15 digits and stays "0.1", while 0.1 + 0.2 needs 17 and gives
  // 0.30000000000000004. Seventeen significant digits identify any finite double, so the last try
  // needs no fallback.
  for (int digits = 15; digits <= 17; ++digits) {
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
    if (std::strtod(buffer, nullptr) == value) break;
  }
  return buffer;
}

// Name, width and decimals run together: F, 6, 1 gives "F6.1" and DATE, 9, 0 gives "DATE9.".
// Digits in a name are refused because they would merge with the width.
std::string format(const std::string& name, int16_t width, int16_t decimals) {
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    if (!(letter || (c == '$' && i == 0))) {
      throw TableFileError(0, "the format name '" + name + "' cannot be written");
    }
  }
  std::string text = name;
  if (width > 0) text += std::to_string(width);
  text += ".";
  if (decimals > 0) text += std::to_string(decimals);
  return text;
}

std::string tableLine(const TableSpec& spec) {
  std::string line = "table library=" + bare(spec.library) + " member=" + bare(spec.member);
  if (!spec.label.empty()) line += " label=" + quoted(spec.label);
  if (!spec.type.empty()) line += " type=" + bare(spec.type);
  if (!spec.compression.empty()) line += " compress=" + bare(spec.compression);
  line += " created=" + number(spec.dateCreated) + " modified=" + number(spec.dateModified);
  line += " bookmark=" + std::to_string(spec.bookmarkLength);
  if (spec.indexed) line += " indexed";
  // This flag and the next mark exceptions, so each is written when its field is false.
  if (!spec.offsetAddressable) line += " sequential";
  if (!spec.logicalCountKnown) line += " countunknown";
  return line + "\n";
}

std::string columnLine(const ColumnSpec& column) {
  std::string line = "column name=" + bare(column.name);
  line += column.type == kNumericColumn ? " type=num" : " type=char";
  line += " length=" + std::to_string(column.length);
  if (!column.label.empty()) line += " label=" + quoted(column.label);
  if (!column.format.empty() || column.formatWidth > 0 || column.formatDecimals > 0) {
    line += " format=" + format(column.format, column.formatWidth, column.formatDecimals);
  }
  if (!column.informat.empty() || column.informatWidth > 0 || column.informatDecimals > 0) {
    line += " informat=" +
            format(column.informat, column.informatWidth, column.informatDecimals);
  }
  if (column.sortIndicator != 0) line += " sort=" + std::to_string(column.sortIndicator);
  if (column.hidden) line += " hidden";
  return line + "\n";
}

}  // namespace

// Deleted records are written in their place, so the order of the lines keeps the record numbers,
// which start at 1. A throw from a helper discards the text built so far.
std::string writeTable(const Table& table) {
  const TableSpec& spec = table.spec();
  std::string text = "QTAB 1\n" + tableLine(spec);
  for (const ColumnSpec& column : spec.columns) text += columnLine(column);
  for (int32_t record = 1; record <= table.physicalCount(); ++record) {
    text += table.isLive(record) ? "record" : "deleted";
    for (int32_t c = 1; c <= table.columnCount(); ++c) {
      Value value = table.value(record, c);
      // The kind of value held, not the column's declared type, picks the written form.
      if (const double* numeric = std::get_if<double>(&value)) {
        text += " " + number(*numeric);
      } else {
        text += " " + quoted(std::get<std::string>(value));
      }
    }
    text += "\n";
  }
  return text;
}

}  // namespace qor::host
