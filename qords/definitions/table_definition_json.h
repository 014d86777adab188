#pragma once
// A table's definition taken from the JSON that `qords describe -o json`
// prints, so that a user can make a table like another one.
#include <optional>
#include <string>
#include <vector>

#include "qords/client/client_dataset.h"

namespace qor::qords {

struct TableDefinition {
  std::optional<std::string> label;  // Latin-1; none when the JSON has none
  std::optional<std::string> type;
  std::vector<ColumnDefinition> columns;
  std::vector<std::string> places;  // how messages name each column
};

// Reads the label, the type and the columns (name, type, length, label,
// format, informat; the other members are what describe reports and are
// not part of a definition). Throws a usage error naming `source` (and the
// column) for text that is not such JSON; the columns' rules are checked
// by checkNewColumns (column_rules.h).
TableDefinition tableDefinitionFromJson(const std::string& source, const std::string& text);

}  // namespace qor::qords
