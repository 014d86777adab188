// qords alter LIB.TABLE COLUMN: renames a column, or changes its label,
// display format or input format, in one AlterColumnDef_2 call on the table
// opened for update.
#include <optional>

#include "host/storage/table_definition.h"
#include "qords/app/commands.h"
#include "qords/client/command_error.h"
#include "qords/definitions/column_rules.h"
#include "qords/values/latin1.h"

namespace qor::qords {

namespace {

struct AlterOptions {
  std::string table;
  std::string column;
  std::string name;
  std::string label;
  std::string format;
  std::string informat;
  CLI::Option* nameOption = nullptr;
  CLI::Option* labelOption = nullptr;
  CLI::Option* formatOption = nullptr;
  CLI::Option* informatOption = nullptr;
};

// AlterColumnDef_2 leaves a part whose text is empty as it is. A single
// blank is not empty, so the DataSet writes it, and the host keeps names
// and labels without trailing blanks: that is how a label or a format is
// removed.
constexpr const char* kRemoved = " ";

// A format option as given: none for '' (remove the format).
std::optional<FormatText> formatOption(const std::string& where, const std::string& text) {
  if (text.empty()) return std::nullopt;
  return formatFromText(where, text);
}

// Puts a format option into the change's name, width and decimals.
void setFormat(const std::string& where, const std::optional<FormatText>& format,
               const std::optional<ColumnDefinition>& column, bool input, std::string& name,
               int16_t& width, int16_t& decimals) {
  if (!format) {
    name = kRemoved;
    width = decimals = 0;
    return;
  }
  // A column the table does not have is left to the DataSet to refuse.
  if (column && !format->name.empty()) {
    checkFormatKnown(where, format->name, column->character, input);
  }
  // An empty name with a width ("8.") would leave the format alone: the
  // blank makes the DataSet write the width.
  name = format->name.empty() ? kRemoved : format->name;
  width = format->width;
  decimals = format->decimals;
}

std::optional<ColumnDefinition> findColumn(const std::vector<ColumnDefinition>& columns,
                                           const std::string& name) {
  for (const ColumnDefinition& column : columns) {
    if (host::sameName(column.name, name)) return column;
  }
  return std::nullopt;
}

void runAlter(const AlterOptions& options, CommandContext& context) {
  TableName name = parseTableName(options.table);
  if (options.nameOption->count() + options.labelOption->count() +
          options.formatOption->count() + options.informatOption->count() ==
      0) {
    throw usageError("alter needs at least one of --name, --label, --format, --informat");
  }
  std::optional<std::string> column = latin1FromUtf8(options.column);
  if (!column || column->empty()) throw usageError("'" + options.column + "' is not a column name");
  ClientDataSet::ColumnChange change;
  if (options.nameOption->count() > 0) {
    checkColumnName("--name", options.name);
    change.newName = options.name;
  }
  if (options.labelOption->count() > 0) {
    change.label = labelText("--label", options.label, host::kMaxLabel);
    if (change.label.empty()) change.label = kRemoved;
  }
  bool formatGiven = options.formatOption->count() > 0;
  bool informatGiven = options.informatOption->count() > 0;
  std::optional<FormatText> format, informat;
  if (formatGiven) format = formatOption("--format", options.format);
  if (informatGiven) informat = formatOption("--informat", options.informat);

  OpenOptions open;
  open.update = true;
  auto dataset = context.session().open(name, open);
  std::vector<ColumnDefinition> columns;
  bool columnsKnown = false;
  try {
    columns = dataset->columns();
    columnsKnown = true;
  } catch (const CommandError&) {
    // A table whose formats cannot be loaded cannot be described; alter is
    // how it is mended, so it goes on without knowing the columns.
  }
  std::optional<ColumnDefinition> current = findColumn(columns, *column);
  if (formatGiven) {
    setFormat("--format", format, current, false, change.format, change.formatWidth,
              change.formatDecimals);
  }
  if (informatGiven) {
    setFormat("--informat", informat, current, true, change.informat,
              change.informatWidth, change.informatDecimals);
  }
  try {
    dataset->alter(*column, change);
  } catch (const CommandError& e) {
    // The DataSet's text for an engine refusal is its code; say which of
    // the usual causes it was.
    std::string why;
    if (!columnsKnown) {
      // nothing to add to the DataSet's text
    } else if (!current) {
      why = " (the table has no column " + *column + ")";
    } else if (!change.newName.empty() && !host::sameName(change.newName, current->name) &&
               findColumn(columns, change.newName)) {
      why = " (the table has a column " + change.newName + " already)";
    }
    throw CommandError(e.code(), e.what() + why);
  }
  dataset->close();
}

}  // namespace

void addAlterCommand(CLI::App& app, CommandContext& context) {
  auto options = std::make_shared<AlterOptions>();
  CLI::App* command = app.add_subcommand(
      "alter", "renames a column or changes its label, display format or input format");
  command->add_option("table", options->table, "the table, LIBRARY.MEMBER")->required();
  command->add_option("column", options->column, "the column's name")->required();
  options->nameOption =
      command->add_option("--name", options->name, "the column's new name")->type_name("NEW");
  options->labelOption =
      command->add_option("--label", options->label, "the column's label ('' removes it)")
          ->type_name("TEXT");
  options->formatOption =
      command
          ->add_option("--format", options->format,
                       "the display format, NAMEw.d (width 0 or none: the format's own "
                       "width; '' removes it)")
          ->type_name("FORMAT");
  options->informatOption =
      command
          ->add_option("--informat", options->informat,
                       "the input format, NAMEw.d ('' removes it)")
          ->type_name("FORMAT");
  command->callback([options, &context] { runAlter(*options, context); });
}

}  // namespace qor::qords
