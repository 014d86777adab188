/*
 * Checks column and table definitions against the engine's limits and answers with a sentence for
 * people, or an empty string when nothing is wrong. tableFault checks the table's own attributes
 * first, then takes the columns in turn through columnFault and looks for repeated names. The
 * first fault found ends the check, so a definition with two faults reports one. Names are
 * compared in upper case, which makes Age and AGE the same name.
 */
#include "host/storage/table_definition.h"

#include <cctype>
#include <set>

namespace qor::host {

namespace {

std::string upperName(std::string_view name) {
  std::string out(name);
  // The cast is needed because toupper is undefined for negative values, which a char above 127
  // becomes where char is signed.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Empty when `text` is 1..limit characters and neither starts nor ends with a blank.
std::string nameFault(const char* what, std::string_view text, size_t limit) {
  if (text.empty()) return std::string(what) + " is empty";
  // size() counts bytes, so a name with multi-byte letters reaches the limit sooner than its
  // letters suggest.
  if (text.size() > limit) {
    return std::string(what) + " '" + std::string(text) + "' is longer than " +
           std::to_string(limit) + " characters";
  }
  if (text.front() == ' ' || text.back() == ' ') {
    return std::string(what) + " '" + std::string(text) + "' starts or ends with a blank";
  }
  return std::string();
}

std::string lengthFault(const char* what, std::string_view text, size_t limit) {
  if (text.size() <= limit) return std::string();
  return std::string(what) + " is longer than " + std::to_string(limit) + " characters";
}

}  // namespace

bool sameName(std::string_view a, std::string_view b) { return upperName(a) == upperName(b); }

std::string columnFault(const ColumnSpec& column) {
  if (std::string fault = nameFault("column name", column.name, kMaxColumnName); !fault.empty()) {
    return fault;
  }
  const std::string& name = column.name;
  if (column.type == kNumericColumn) {
    if (column.length != 8) return "numeric column " + name + " must have length 8";
  } else if (column.type == kCharacterColumn) {
    if (column.length < 1 || column.length > kMaxCharacterLength) {
      return "character column " + name + " must have a length of 1 to " +
             std::to_string(kMaxCharacterLength);
    }
  } else {
    return "column " + name + " has type " + std::to_string(column.type) +
           " (1 numeric, 2 character)";
  }
  // Unlike a name, a label may be empty and may start or end with blanks; only its length is
  // checked.
  if (std::string fault = lengthFault("label", column.label, kMaxLabel); !fault.empty()) {
    return "column " + name + ": " + fault;
  }
  if (column.format.size() > kMaxFormatName || column.informat.size() > kMaxFormatName) {
    return "column " + name + ": a format name is longer than 8 characters";
  }
  if (column.formatWidth < 0 || column.formatDecimals < 0 || column.informatWidth < 0 ||
      column.informatDecimals < 0) {
    return "column " + name + ": format widths and decimals cannot be negative";
  }
  return std::string();
}

std::string tableFault(const TableSpec& spec) {
  if (std::string fault = nameFault("library", spec.library, kMaxLibraryName); !fault.empty()) {
    return fault;
  }
  if (std::string fault = nameFault("member", spec.member, kMaxMemberName); !fault.empty()) {
    return fault;
  }
  if (std::string fault = lengthFault("label", spec.label, kMaxTableLabel); !fault.empty()) return fault;
  if (std::string fault = lengthFault("type", spec.type, 8); !fault.empty()) return fault;
  if (std::string fault = lengthFault("compression", spec.compression, 8); !fault.empty()) {
    return fault;
  }
  if (spec.bookmarkLength < kMinBookmarkLength || spec.bookmarkLength > kMaxBookmarkLength) {
    return "bookmark length must be 4 to 64";
  }
  std::set<std::string> names;
  for (const ColumnSpec& column : spec.columns) {
    if (std::string fault = columnFault(column); !fault.empty()) return fault;
    // insert() gives false in second when the upper-case name is there already: after Age, a
    // column AGE is refused, and the message shows the later spelling.
    if (!names.insert(upperName(column.name)).second) {
      return "column name " + column.name + " appears twice";
    }
  }
  return std::string();
}

}  // namespace qor::host
