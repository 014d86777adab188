/*
 * Works out the columns of a new table from the records of an input, with types the user gives
 * taking precedence. parseGivenColumn reads one such type; `look` is then called with block after
 * block and gathers per field whether all values so far could be numbers and how long the longest
 * is; `columns` turns this into definitions once the input is read. What was gathered lives in
 * seen_, indexed like the reader's fields, so fields may be added at the end but must not change
 * places.
 */
#include "qords/input/column_inference.h"

#include <charconv>
#include <cmath>

#include "host/storage/table_definition.h"
#include "qords/client/command_error.h"
#include "qords/values/latin1.h"
#include "qords/values/value_text.h"

namespace qor::qords {

namespace {

constexpr int32_t kLongestCharacterColumn = 32767;

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Whether a value could be stored in a numeric column.
bool fitsNumeric(const InputValue& value) {
  // Decides by kind as well as text. A field 12 fits, but the string "12" does not, since its
  // source marked it as text. Empty texts and missing codes fit in both cases, and infinite
  // numbers or NaN do not.
  switch (value.kind) {
    case InputValue::Kind::kAbsent:
    case InputValue::Kind::kNull:
      return true;
    case InputValue::Kind::kNumber:
      return std::isfinite(value.number);
    case InputValue::Kind::kString:
    case InputValue::Kind::kField: {
      std::string_view text = trimmed(value.text);
      if (text.empty() || missingCodeFromText(text)) return true;
      if (value.kind == InputValue::Kind::kString) return false;
      std::optional<double> number = numberFromText(text);
      return number && std::isfinite(*number);
    }
  }
  return false;
}

}  // namespace

GivenColumn parseGivenColumn(const std::string& text) {
  auto wrong = [&text] {
    return usageError("--column '" + text + "' is not NAME:num or NAME:char:LENGTH");
  };
  // Traced for Name:char:20: the first colon is at 4, the type is char:20, and dropping the 5
  // characters of char: leaves 20.
  size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0) throw wrong();
  GivenColumn column;
  std::optional<std::string> name = latin1FromUtf8(text.substr(0, colon));
  if (!name) throw usageError("--column '" + text + "': the name is beyond Latin-1");
  column.name = *name;
  std::string type = foldedName(text.substr(colon + 1));
  if (type == "num") return column;
  if (!type.starts_with("char:")) throw wrong();
  std::string_view length(type);
  length.remove_prefix(5);
  int32_t value = 0;
  auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), value);
  // std::from_chars stops quietly at the first character that is no digit, so 20x is caught by
  // `end` falling short of the text's end; a number too large for int32_t is caught by `error`.
  if (length.empty() || error != std::errc() || end != length.data() + length.size() ||
      value < 1 || value > kLongestCharacterColumn) {
    throw usageError("--column '" + text + "': the length must be a whole number from 1 to " +
                     std::to_string(kLongestCharacterColumn));
  }
  column.character = true;
  column.length = value;
  return column;
}

ColumnInference::ColumnInference(std::vector<GivenColumn> given) : given_(std::move(given)) {
  // Two entries for one column must not get further: bind keeps the last match, so the earlier one
  // would be dropped without a word.
  for (size_t i = 0; i < given_.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (foldedName(given_[i].name) == foldedName(given_[j].name)) {
        throw usageError("--column gives column " + utf8FromLatin1(given_[i].name) + " twice");
      }
    }
  }
}

void ColumnInference::bind(const RecordReader& reader) {
  const std::vector<InputField>& fields = reader.fields();
  // Starts after the fields already known, so what earlier blocks showed is kept and just the new
  // fields get a fresh entry.
  for (size_t f = seen_.size(); f < fields.size(); ++f) {
    Seen seen;
    for (size_t g = 0; g < given_.size(); ++g) {
      if (foldedName(given_[g].name) == foldedName(fields[f].name)) {
        seen.given = static_cast<int32_t>(g);
      }
    }
    seen_.push_back(seen);
  }
}

void ColumnInference::look(const RecordReader& reader, std::span<const InputRecord> block) {
  bind(reader);
  ColumnDefinition definition;
  for (const InputRecord& record : block) {
    for (size_t f = 0; f < seen_.size(); ++f) {
      const InputValue& value = record.value(f);
      Seen& seen = seen_[f];
      if (seen.given >= 0) {
        const GivenColumn& given = given_[static_cast<size_t>(seen.given)];
        definition.name = reader.fields()[f].name;
        definition.character = given.character;
        definition.length = given.length;
        // A column with a given type is not inferred; its values are converted to that type as a
        // trial. The result in scratch_ is not read here.
        convertValue(definition, ValueMode::kStored, value, scratch_);
        continue;
      }
      // Goes one way: after 12, 7 and x the field stays a character column, whatever follows.
      if (seen.numeric && !fitsNumeric(value)) seen.numeric = false;
      if (value.kind != InputValue::Kind::kAbsent && value.kind != InputValue::Kind::kNull) {
        // Measured even while the field still looks numeric, because a later value may make it a
        // character column: 1234567 followed by x needs length 7, not 1.
        size_t length = keptLength(value.text);
        if (length > seen.longest) {
          // Caught here, where the value's line is known. It also keeps `longest` within the range
          // that `columns` casts to int32_t.
          if (length > static_cast<size_t>(kLongestCharacterColumn)) {
            throw ValueFault(value.line,
                             "column " + utf8FromLatin1(reader.fields()[f].name) + ": " +
                                 quotedValue(value.text) + " is longer than " +
                                 std::to_string(kLongestCharacterColumn) +
                                 " characters, the longest a character column holds");
          }
          seen.longest = length;
        }
      }
    }
  }
}

std::vector<ColumnDefinition> ColumnInference::columns(const RecordReader& reader) const {
  const std::vector<InputField>& fields = reader.fields();
  // A given column the input lacks is an error, so a misspelt name in --column does not pass
  // unnoticed.
  for (const GivenColumn& given : given_) {
    bool named = false;
    for (const InputField& field : fields) {
      named = named || foldedName(field.name) == foldedName(given.name);
    }
    if (!named) {
      throw usageError("--column " + utf8FromLatin1(given.name) + ": " +
                       reader.source().name() + " has no column " + utf8FromLatin1(given.name));
    }
  }
  std::vector<ColumnDefinition> columns;
  for (size_t f = 0; f < fields.size(); ++f) {
    // The engine leaves out a column whose name it cannot keep, without a
    // word: such a name is the input's fault, said where it stands.
    const std::string& name = fields[f].name;
    if (name.size() > host::kMaxColumnName) {
      throw ValueFault(fields[f].line, "the column name " + quotedValue(name) +
                                           " is longer than " +
                                           std::to_string(host::kMaxColumnName) + " characters");
    }
    if (name.front() == ' ' || name.back() == ' ') {
      throw ValueFault(fields[f].line,
                       "the column name " + quotedValue(name) + " starts or ends with a blank");
    }
    ColumnDefinition column;
    column.name = name;
    // A field no record reached (a header without records) has seen nothing.
    Seen seen = f < seen_.size() ? seen_[f] : Seen();
    // Matched again because a field that got no entry in seen_ was not matched by bind; a given
    // type must hold even for an input without records.
    for (size_t g = 0; g < given_.size(); ++g) {
      if (foldedName(given_[g].name) == foldedName(fields[f].name)) {
        seen.given = static_cast<int32_t>(g);
      }
    }
    if (seen.given >= 0) {
      const GivenColumn& given = given_[static_cast<size_t>(seen.given)];
      column.character = given.character;
      column.length = given.length;
    } else if (seen.numeric) {
      column.character = false;
      column.length = 8;
    } else {
      column.character = true;
      // A character column needs at least length 1, the least checkNewColumns accepts, so a
      // longest length of 0 is raised to 1.
      column.length = static_cast<int32_t>(seen.longest < 1 ? 1 : seen.longest);
    }
    columns.push_back(std::move(column));
  }
  return columns;
}

}  // namespace qor::qords
