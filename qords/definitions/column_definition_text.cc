/*
 * Turns one typed column definition into a ColumnDefinition in two steps. The text is first split
 * into items, bare words or KEY=VALUE with optional quotes; the items are then read by position,
 * two bare words for name and type and attributes in free order after them. Errors found here go
 * through `fail`, with a place that quotes the whole definition. The rules for names, labels and
 * formats come from column_rules.cc, which gets the same place for its messages.
 */
#include "qords/definitions/column_definition_text.h"

#include <cctype>
#include <vector>

#include "host/storage/table_definition.h"
#include "qords/client/command_error.h"
#include "qords/definitions/column_rules.h"

namespace qor::qords {

namespace {

// One blank-separated item of a definition: KEY=VALUE or a bare word.
struct Item {
  std::string key;  // lower case; empty for a bare word
  std::string value;
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string lower(std::string text) {
  // The cast matters: std::tolower is undefined for negative values, which a char beyond ASCII can
  // have.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The usage error for a definition, `where` naming it.
[[noreturn]] void fail(const std::string& where, const std::string& reason) {
  throw usageError(where + ": " + reason);
}

// Splits a definition into its items.
std::vector<Item> splitItems(const std::string& where, const std::string& text) {
  std::vector<Item> items;
  size_t pos = 0;
  while (true) {
    while (pos < text.size() && isBlank(text[pos])) ++pos;
    if (pos >= text.size()) return items;
    size_t start = pos;
    // Stops at a blank, '=' or a quote; which of them it was decides below between a bare word, a
    // KEY=VALUE item and an error.
    while (pos < text.size() && !isBlank(text[pos]) && text[pos] != '=' && text[pos] != '"' &&
           text[pos] != '\'') {
      ++pos;
    }
    Item item;
    if (pos >= text.size() || isBlank(text[pos])) {
      item.value = text.substr(start, pos - start);
      items.push_back(std::move(item));
      continue;
    }
    // Refuses a quote inside or in front of a word, as in He"x, and an '=' with no key before it,
    // as in =5.
    if (text[pos] != '=' || pos == start) {
      fail(where, "unexpected " + std::string(1, text[pos]) + " in '" + text.substr(start) + "'");
    }
    // Keys are lowered so that LABEL= works; values keep their case, which a label needs.
    item.key = lower(text.substr(start, pos - start));
    ++pos;
    if (pos < text.size() && (text[pos] == '"' || text[pos] == '\'')) {
      char quote = text[pos++];
      while (true) {
        if (pos >= text.size()) fail(where, "the quoted text of " + item.key + " is not closed");
        if (text[pos] == quote) {
          // A doubled quote stands for one and does not end the text: 'it''s' gives it's. The
          // other kind of quote needs no doubling.
          if (pos + 1 < text.size() && text[pos + 1] == quote) {
            item.value += quote;
            pos += 2;
            continue;
          }
          ++pos;
          break;
        }
        item.value += text[pos++];
      }
      // Without this, label="a"b would be split into a label and a stray word b.
      if (pos < text.size() && !isBlank(text[pos])) {
        fail(where, "a blank must follow the quoted text of " + item.key);
      }
    } else {
      start = pos;
      while (pos < text.size() && !isBlank(text[pos])) ++pos;
      item.value = text.substr(start, pos - start);
      // Refused rather than taken literally: label=a=b or a quote in mid-value more likely means
      // that quotes are missing.
      if (item.value.find_first_of("\"'=") != std::string::npos) {
        fail(where, "a value with a quote or '=' must be quoted: '" + item.key + "=" +
                        item.value + "'");
      }
    }
    items.push_back(std::move(item));
  }
}

// "char(N)": N, or nullopt for another text; a usage error for a bad N.
std::optional<int32_t> characterLength(const std::string& where, const std::string& type) {
  std::string word = lower(type);
  // Another word returns nullopt, so the caller can report an unknown type, while char() gets as
  // far as the number check and fails there.
  if (word.rfind("char(", 0) != 0 || word.back() != ')') return std::nullopt;
  // Drops the five characters of "char(" and the closing parenthesis: char(12) has 8 characters,
  // so 2 are taken from position 5, giving 12.
  std::string digits = word.substr(5, word.size() - 6);
  // At most 9 digits, so std::stoi cannot overflow: 999999999 still fits an int. The range check
  // that follows does the real limiting.
  bool number = !digits.empty() && digits.size() <= 9;
  for (char c : digits) number = number && std::isdigit(static_cast<unsigned char>(c)) != 0;
  if (!number) fail(where, "'" + type + "' needs a whole number of characters: char(N)");
  int32_t length = std::stoi(digits);
  if (length < 1 || length > host::kMaxCharacterLength) {
    fail(where, "length " + digits + " is out of range (1 to 32767)");
  }
  return length;
}

}  // namespace

std::string definitionPlace(const std::string& text) { return "column definition '" + text + "'"; }

ColumnDefinition parseColumnDefinition(const std::string& text) {
  std::string where = definitionPlace(text);
  std::vector<Item> items = splitItems(where, text);
  // Both must be bare words, so label=x Height num is refused: attributes cannot come before the
  // name and type.
  if (items.size() < 2 || !items[0].key.empty() || !items[1].key.empty()) {
    fail(where, "it needs a name and a type first (NAME num or NAME char(N))");
  }
  ColumnDefinition column;
  column.name = items[0].value;
  checkColumnName(where, column.name);
  if (lower(items[1].value) == "num") {
    column.character = false;
    column.length = 8;
  } else if (std::optional<int32_t> length = characterLength(where, items[1].value)) {
    column.character = true;
    column.length = *length;
  } else {
    fail(where, "unknown type '" + items[1].value + "' (num or char(N))");
  }
  bool sawLabel = false, sawFormat = false, sawInformat = false;
  for (size_t i = 2; i < items.size(); ++i) {
    const Item& item = items[i];
    // Uses flags instead of testing whether the column's text is still empty, because an attribute
    // may be given with an empty value: label= label=x is still a repeat.
    auto once = [&](bool& seen) {
      if (seen) fail(where, item.key + " is given twice");
      seen = true;
    };
    if (item.key == "label") {
      once(sawLabel);
      column.label = labelText(where, item.value, host::kMaxLabel);
    } else if (item.key == "format") {
      once(sawFormat);
      FormatText format = formatFromText(where, item.value);
      column.format = format.name;
      column.formatWidth = format.width;
      column.formatDecimals = format.decimals;
    } else if (item.key == "informat") {
      once(sawInformat);
      FormatText format = formatFromText(where, item.value);
      column.informat = format.name;
      column.informatWidth = format.width;
      column.informatDecimals = format.decimals;
    } else {
      // A bare word has an empty key, so its value is quoted instead.
      fail(where, "unknown attribute '" + (item.key.empty() ? item.value : item.key) +
           "' (label=, format= or informat=)");
    }
  }
  return column;
}

}  // namespace qor::qords
