/*
 * Checks names, labels, table types and formats, and is shared by the parsers of typed and JSON
 * definitions. The checks of single texts need nothing but the text, and some return it in the
 * form to be stored; whether a format exists is asked of the host. checkNewColumns then takes a
 * finished list and applies the rules that span columns. Bad text gives a usage error, a format
 * the host lacks a refusal.
 */
#include "qords/definitions/column_rules.h"

#include <algorithm>
#include <cctype>

#include "1_host/engine_services.h"
#include "host/formats/formats.h"
#include "host/storage/table_definition.h"
#include "qords/client/command_error.h"
#include "qords/values/latin1.h"

namespace qor::qords {

namespace {

bool isNameCharacter(char c) {
  // std::isalnum needs an unsigned value; a plain char beyond ASCII may be negative, which is
  // undefined there.
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// 1 to `limit` name characters, not starting with a digit.
bool isName(const std::string& text, size_t limit) {
  // The test for empty text must come first, as front() on an empty string is undefined.
  if (text.empty() || text.size() > limit) return false;
  if (std::isdigit(static_cast<unsigned char>(text.front())) != 0) return false;
  for (char c : text) {
    if (!isNameCharacter(c)) return false;
  }
  return true;
}

// "WHERE: " for messages, or nothing when `where` is empty.
std::string prefix(const std::string& where) { return where.empty() ? where : where + ": "; }

}  // namespace

void checkColumnName(const std::string& where, const std::string& name) {
  if (!isName(name, host::kMaxColumnName)) {
    throw usageError(prefix(where) + "'" + name +
                     "' is not a column name (1 to 32 letters, digits or _, not starting with a "
                     "digit)");
  }
}

std::string labelText(const std::string& where, const std::string& utf8, size_t limit) {
  // Converted before the length is measured, so the limit counts characters: é takes two bytes in
  // UTF-8 but one in Latin-1.
  std::optional<std::string> latin1 = latin1FromUtf8(utf8);
  if (!latin1) throw usageError(prefix(where) + "the label has a character outside Latin-1");
  if (latin1->find_first_of("\r\n") != std::string::npos) {
    throw usageError(prefix(where) + "a label cannot hold a line break");
  }
  if (latin1->size() > limit) {
    throw usageError(prefix(where) + "the label is longer than " + std::to_string(limit) +
                     " characters");
  }
  return *latin1;
}

std::string tableTypeText(const std::string& where, const std::string& utf8) {
  // Unlike a column name, a table type may start with a digit.
  if (utf8.empty() || utf8.size() > 8 ||
      std::find_if_not(utf8.begin(), utf8.end(), isNameCharacter) != utf8.end()) {
    throw usageError(prefix(where) + "'" + utf8 +
                     "' is not a table type (1 to 8 letters, digits or _)");
  }
  return utf8;
}

FormatText formatFromText(const std::string& where, const std::string& text) {
  std::optional<FormatText> format = parseFormatText(text);
  if (!format) {
    throw usageError(prefix(where) + "'" + text +
                     "' is not a format (NAMEw.d, for example F6.1, DATE9., $8., BEST12.)");
  }
  return *format;
}

void checkFormatKnown(const std::string& where, const std::string& name, bool character,
                      bool input) {
  // The column's type is part of the lookup, so a format known for numbers is still refused for a
  // character column if the host has none of that name there. `input` changes nothing but the
  // wording of the message.
  if (host::formatKindFor(name, character ? kCharacterColumn : kNumericColumn)) return;
  throw refused(prefix(where) + "the host has no " + (input ? "input " : "display ") + "format " +
                name + " for a " + (character ? "character" : "numeric") + " column");
}

// `where` must have an entry for each column, as it is indexed without a check.
void checkNewColumns(const std::vector<ColumnDefinition>& columns,
                     const std::vector<std::string>& where) {
  for (size_t i = 0; i < columns.size(); ++i) {
    const ColumnDefinition& column = columns[i];
    checkColumnName(where[i], column.name);
    // Compared with the columns before it, so the message points at the later of two equal names.
    for (size_t j = 0; j < i; ++j) {
      if (host::sameName(columns[j].name, column.name)) {
        throw usageError(where[i] + ": the column name " + column.name + " is given twice");
      }
    }
    if (column.character) {
      // Lengths are checked here as well, since not every source settles them: columnFromJson
      // accepts a num column of length 4, which is refused below.
      if (column.length < 1 || column.length > host::kMaxCharacterLength) {
        throw usageError(where[i] + ": length " + std::to_string(column.length) +
                         " is out of range (1 to 32767)");
      }
    } else if (column.length != 8) {
      throw usageError(where[i] + ": a numeric column has length 8, not " +
                       std::to_string(column.length));
    }
  }
  // Every text is right before the host is asked about formats: a refusal
  // (exit 2) then means only that the host lacks the format.
  for (size_t i = 0; i < columns.size(); ++i) {
    const ColumnDefinition& column = columns[i];
    // An empty name means the column has no format. The host is asked about the name alone, not
    // the width or decimals.
    if (!column.format.empty()) checkFormatKnown(where[i], column.format, column.character, false);
    if (!column.informat.empty()) {
      checkFormatKnown(where[i], column.informat, column.character, true);
    }
  }
}

}  // namespace qor::qords
