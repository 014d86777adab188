/*
 * Reads a table's description from JSON text into a TableDefinition, from the root object down to
 * each column. Members are fetched through textMember, which settles what absent, null and wrongly
 * typed members mean, and their texts go through the checks in column_rules.cc. The first fault
 * ends the reading with a usage error that names the source and, inside the list, the column's
 * number. Column names and the rules across columns are left to checkNewColumns.
 */
#include "qords/definitions/table_definition_json.h"

#include <nlohmann/json.hpp>

#include "host/storage/table_definition.h"
#include "qords/client/command_error.h"
#include "qords/definitions/column_rules.h"

namespace qor::qords {

namespace {

using nlohmann::json;

// The member `key` of `object` as a text; none when it is absent.
std::optional<std::string> textMember(const std::string& where, const json& object,
                                      const char* key) {
  // A null counts as absent, while a number, list or other value that is not a text is an error
  // rather than being converted.
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) throw usageError(where + ": \"" + key + "\" must be a text");
  return found->get<std::string>();
}

std::string requiredText(const std::string& where, const json& object, const char* key) {
  // Only presence is required: an empty name gets through here and is refused later by
  // checkColumnName.
  std::optional<std::string> text = textMember(where, object, key);
  if (!text) throw usageError(where + ": \"" + key + "\" is missing");
  return *text;
}

ColumnDefinition columnFromJson(const std::string& where, const json& object) {
  if (!object.is_object()) throw usageError(where + ": not a JSON object");
  ColumnDefinition column;
  column.name = requiredText(where, object, "name");
  std::string type = requiredText(where, object, "type");
  // Compared exactly, so "NUM" is refused here although a typed definition accepts it.
  if (type != "num" && type != "char") {
    throw usageError(where + ": type '" + type + "' is not num or char");
  }
  column.character = type == "char";
  auto length = object.find("length");
  if (length != object.end()) {
    // The integer test comes first, so the comparisons see whole numbers. Refused are 0, 8.5, "8"
    // and also null, which for this member does not count as absent.
    if (!length->is_number_integer() || *length < 1 || *length > host::kMaxCharacterLength) {
      throw usageError(where + ": \"length\" must be a whole number from 1 to 32767");
    }
    // The range check above guarantees that the value fits. A num column may carry any length from
    // 1 to 32767 at this point; checkNewColumns accepts just 8.
    column.length = length->get<int32_t>();
  } else if (column.character) {
    throw usageError(where + ": a char column needs \"length\"");
  }
  if (std::optional<std::string> label = textMember(where, object, "label")) {
    column.label = labelText(where, *label, host::kMaxLabel);
  }
  // An empty text means no format, so the column's format members keep their defaults.
  if (std::optional<std::string> text = textMember(where, object, "format");
      text && !text->empty()) {
    FormatText format = formatFromText(where, *text);
    column.format = format.name;
    column.formatWidth = format.width;
    column.formatDecimals = format.decimals;
  }
  if (std::optional<std::string> text = textMember(where, object, "informat");
      text && !text->empty()) {
    FormatText format = formatFromText(where, *text);
    column.informat = format.name;
    column.informatWidth = format.width;
    column.informatDecimals = format.decimals;
  }
  return column;
}

}  // namespace

TableDefinition tableDefinitionFromJson(const std::string& source, const std::string& text) {
  // The last argument turns exceptions off: bad JSON comes back as a discarded value, which
  // becomes a usage error here instead of a parse exception.
  json root = json::parse(text, nullptr, false);
  if (root.is_discarded()) throw usageError(source + ": not JSON");
  if (!root.is_object()) throw usageError(source + ": not a table's description (an object)");
  TableDefinition definition;
  if (std::optional<std::string> label = textMember(source, root, "label")) {
    definition.label = labelText(source, *label, kLongestTableLabel);
  }
  // An empty type is treated as not given, whereas an empty label is kept as a label that is set.
  if (std::optional<std::string> type = textMember(source, root, "type"); type && !type->empty()) {
    definition.type = tableTypeText(source, *type);
  }
  auto columns = root.find("columns");
  if (columns == root.end() || !columns->is_array() || columns->empty()) {
    throw usageError(source + ": \"columns\" must be a list of at least one column");
  }
  for (size_t i = 0; i < columns->size(); ++i) {
    // Counted from 1 for the reader: index 0 is reported as column 1.
    std::string where = source + ": column " + std::to_string(i + 1);
    definition.columns.push_back(columnFromJson(where, (*columns)[i]));
    // Added together with the column, so places[i] belongs to columns[i], the pairing
    // checkNewColumns expects of its two lists.
    definition.places.push_back(where);
  }
  return definition;
}

}  // namespace qor::qords
