/*
 * Converts one input value into what its column takes, and throws a ValueFault naming the column
 * when it cannot. convertValue chooses the path: formatted mode checks the text against the
 * column's informat, and stored mode yields either a number with its missing code or a character
 * text. The output object may be reused from value to value, since each path sets the members its
 * kind of column uses.
 */
#include "qords/input/value_conversion.h"

#include <cmath>

#include "host/formats/formats.h"
#include "qords/values/format_text.h"
#include "qords/values/latin1.h"
#include "qords/values/value_text.h"

namespace qor::qords {

namespace {

// A numeric column's type as the host's formats know it.
constexpr uint8_t kNumericType = 1;

using Kind = InputValue::Kind;

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

[[noreturn]] void fault(const ColumnDefinition& column, const InputValue& value,
                        const std::string& text) {
  throw ValueFault(value.line, "column " + utf8FromLatin1(column.name) + ": " + text);
}

std::string characters(size_t count) {
  return std::to_string(count) + (count == 1 ? " character" : " characters");
}

// A text for a character column, cut of its trailing blanks, which the
// column does not keep; at most `room` characters are kept.
void characterText(const ColumnDefinition& column, const InputValue& value, size_t room,
                   const std::string& why, ColumnValue& out) {
  // The length is measured without trailing blanks, so a text that is too long only by blanks is
  // accepted and cut.
  size_t length = keptLength(value.text);
  if (length > room) fault(column, value, quotedValue(value.text) + " is longer than " + why);
  out.text.assign(value.text, 0, length);
}

void storedNumber(const ColumnDefinition& column, const InputValue& value, ColumnValue& out) {
  // Both members are reset first, since the output may hold the previous value; a missing value
  // thus keeps the number 0 beside its code.
  out.number = 0;
  out.code = kNotMissing;
  if (value.kind == Kind::kAbsent || value.kind == Kind::kNull) {
    out.code = kMissingDot;
    return;
  }
  if (value.kind == Kind::kNumber) {
    if (!std::isfinite(value.number)) {
      fault(column, value, quotedValue(value.text) + " is not a finite number");
    }
    out.number = value.number;
    return;
  }
  std::string_view text = trimmed(value.text);
  if (text.empty()) {
    out.code = kMissingDot;
    return;
  }
  // Missing codes are tried before numbers, and for quoted strings they are the only texts
  // accepted besides blanks. The string "14" is therefore refused, while an unquoted field 14 goes
  // on to be read as a number.
  if (std::optional<uint8_t> code = missingCodeFromText(text)) {
    out.code = *code;
    return;
  }
  if (value.kind == Kind::kString) {
    fault(column, value,
          "the text " + quotedValue(value.text) +
              " is not a missing-value code (numbers are written without quotes)");
  }
  std::optional<double> number = numberFromText(text);
  if (!number) fault(column, value, quotedValue(value.text) + " is not a number");
  if (!std::isfinite(*number)) {
    fault(column, value, quotedValue(value.text) + " is not a finite number");
  }
  out.number = *number;
}

void formattedText(const ColumnDefinition& column, const InputValue& value, ColumnValue& out) {
  bool absent = value.kind == Kind::kAbsent || value.kind == Kind::kNull;
  const std::string empty;
  const std::string& text = absent ? empty : value.text;
  std::string informat = formatText(column.informat, column.informatWidth, column.informatDecimals);
  auto width = static_cast<size_t>(column.informatWidth > 0 ? column.informatWidth : 0);
  if (column.character) {
    size_t room = static_cast<size_t>(column.length);
    std::string why = characters(room);
    // The tighter of the two limits applies: with a column length of 8 and an informat width of 5,
    // a text of 6 characters is refused, and the message blames the informat rather than the
    // column.
    if (width > 0 && width < room) {
      room = width;
      why = "the " + characters(width) + " its informat " + informat + " reads";
    }
    // characterText reads the text from the value itself, so a copy carries the empty text that
    // stands for an absent or null value.
    InputValue shown = value;
    shown.text = text;
    characterText(column, shown, room, why, out);
    return;
  }
  // The informat reads the first `width` characters of the text (all of
  // them without a width): what lies beyond must be blank.
  std::string_view read = text;
  // With a width of 5, "12345  " passes because only blanks follow, and "123456" is refused rather
  // than cut to 12345.
  if (width > 0 && read.size() > width) {
    if (trimmed(read.substr(width)).size() > 0) {
      fault(column, value,
            quotedValue(text) + " is longer than the " + characters(width) + " its informat " +
                informat + " reads");
    }
    read = read.substr(0, width);
  }
  // The same reading the host's format service does, so that what passes
  // here converts there. An informat the host does not know is the
  // DataSet's to refuse.
  std::optional<host::FormatKind> kind = host::formatKindFor(column.informat, kNumericType);
  if (kind && !host::readNumeric(*kind, read)) {
    fault(column, value,
          quotedValue(text) + " cannot be read " +
              (informat.empty() ? std::string("as a number") : "with informat " + informat));
  }
  // The whole text is passed on, not just the part the informat reads; what lies beyond the width
  // was found to be blank.
  out.text.assign(text);
}

}  // namespace

// Only spaces count as trailing blanks here, so a tab at the end is kept; a text of spaces alone
// has length 0.
size_t keptLength(std::string_view latin1) {
  size_t length = latin1.size();
  while (length > 0 && latin1[length - 1] == ' ') --length;
  return length;
}

void convertValue(const ColumnDefinition& column, ValueMode mode, const InputValue& value,
                  ColumnValue& out) {
  if (mode == ValueMode::kFormatted) {
    formattedText(column, value, out);
    return;
  }
  // In stored mode the output's text is left untouched for a numeric column, and its number and
  // code for a character column, so a caller must pick the member by column type.
  if (!column.character) {
    storedNumber(column, value, out);
    return;
  }
  if (value.kind == Kind::kAbsent || value.kind == Kind::kNull) {
    out.text.clear();
    return;
  }
  characterText(column, value, static_cast<size_t>(column.length),
                characters(static_cast<size_t>(column.length)), out);
}

}  // namespace qor::qords
