/*
 * Turns table names, records and numbers into the text of command and answer lines and back.
 * Reading splits at the marks that writing puts in, and answers nullopt when the count of parts or
 * a number does not fit. recordText puts the number in front of what newRecordText builds, so both
 * forms spell name and value alike.
 */
#include "tests/peer/peer_records.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace qor::peer {

namespace {

// Seventeen significant digits tell any two doubles apart. With 15, the sum 0.1 + 0.2 would be
// written as 0.3 and read back as another value.
std::string valueText(double value) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return buffer;
}

std::optional<double> parseValue(const std::string& word) {
  if (word.empty()) return std::nullopt;
  char* end = nullptr;
  // strtod sets errno on overflow but does not clear it on success, so an older error has to be
  // wiped first.
  errno = 0;
  double value = std::strtod(word.c_str(), &end);
  // The number must use up the whole word: "1.5x" stops at the x and is refused.
  if (errno != 0 || end != word.c_str() + word.size()) return std::nullopt;
  return value;
}

// The parts of a word between colons.
std::vector<std::string> colonParts(const std::string& word) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t colon; (colon = word.find(':', start)) != std::string::npos; start = colon + 1)
    parts.push_back(word.substr(start, colon - start));
  // What follows the last colon is a part even when empty: "7:" gives "7" and "".
  parts.push_back(word.substr(start));
  return parts;
}

}  // namespace

std::optional<TableName> parseTableName(const std::string& text) {
  size_t dot = text.find('.');
  // The first dot divides, so "A.B.C" gives A and B.C, while ".B" and "A." are refused.
  if (dot == std::string::npos || dot == 0 || dot + 1 == text.size()) return std::nullopt;
  return TableName{text.substr(0, dot), text.substr(dot + 1)};
}

std::string tableText(const TableName& table) { return table.library + "." + table.member; }

std::string recordText(const Record& record) {
  return std::to_string(record.number) + ":" + newRecordText(record);
}

std::string newRecordText(const Record& record) {
  return record.name + ":" + valueText(record.value);
}

std::optional<Record> parseRecord(const std::string& text) {
  std::vector<std::string> parts = colonParts(text);
  if (parts.size() != 3) return std::nullopt;
  std::optional<int64_t> number = parseNumber(parts[0]);
  std::optional<double> value = parseValue(parts[2]);
  // The range is checked before the cast, which would cut larger numbers. 0 is refused because it
  // marks a record without a number.
  if (!number || *number < 1 || *number > INT32_MAX || !value) return std::nullopt;
  return Record{static_cast<int32_t>(*number), parts[1], *value};
}

std::optional<Record> parseNewRecord(const std::string& text) {
  std::vector<std::string> parts = colonParts(text);
  if (parts.size() != 2) return std::nullopt;
  std::optional<double> value = parseValue(parts[1]);
  if (!value) return std::nullopt;
  return Record{0, parts[0], *value};
}

std::vector<std::string> splitWords(const std::string& line) {
  std::vector<std::string> words;
  size_t start = 0;
  while (start < line.size()) {
    size_t end = line.find(' ', start);
    if (end == std::string::npos) end = line.size();
    // A leading or doubled blank gives end == start and adds no empty word.
    if (end > start) words.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

std::optional<int64_t> parseNumber(const std::string& word) {
  // At most 18 digits stay below 10^18, so value cannot overflow an int64_t.
  if (word.empty() || word.size() > 18) return std::nullopt;
  size_t start = word[0] == '-' ? 1 : 0;
  if (start == word.size()) return std::nullopt;
  int64_t value = 0;
  for (size_t i = start; i < word.size(); ++i) {
    if (word[i] < '0' || word[i] > '9') return std::nullopt;
    value = value * 10 + (word[i] - '0');
  }
  return start == 1 ? -value : value;
}

}  // namespace qor::peer
