// qords describe LIB.TABLE: the table's properties and its columns
// (GetColumnDefs), as an aligned table or as JSON.
#include <nlohmann/json.hpp>

#include "qords/app/commands.h"
#include "qords/client/command_error.h"
#include "qords/output/text_table.h"
#include "qords/values/client_date.h"
#include "qords/values/format_text.h"
#include "qords/values/latin1.h"

namespace qor::qords {

namespace {

struct DescribeOptions {
  std::string table;
  std::string output = "table";
};

// Prints the properties as label and value lines, then a blank line and one table row per column.
// Names and texts are held as Latin-1 and converted to UTF-8 on the way out.
void printTable(std::FILE* out, const TableProperties& p,
                const std::vector<ColumnDefinition>& columns) {
  // The padding of 19 fits the longest label, Offset-addressable, which has 18 characters; a
  // longer label would push its value out of line.
  auto line = [out](const char* label, const std::string& value) {
    std::fprintf(out, "%-19s %s\n", label, value.c_str());
  };
  line("Table", utf8FromLatin1(p.name));
  line("Label", utf8FromLatin1(p.label));
  line("Type", utf8FromLatin1(p.type));
  line("Created", dateTimeText(p.created));
  line("Modified", dateTimeText(p.modified));
  // The two counts differ when deleted records still take up a place, for example 18 live of 19
  // stored.
  line("Records", std::to_string(p.logicalCount) + " live of " +
                      std::to_string(p.physicalCount) + " stored");
  line("Record length", std::to_string(p.recordLength) + " bytes");
  line("Bookmark length", std::to_string(p.bookmarkLength) + " bytes");
  line("Compression", p.compression.empty() ? "(none)" : utf8FromLatin1(p.compression));
  line("Indexed", p.indexed ? "yes" : "no");
  line("Offset-addressable", p.offsetAddressable ? "yes" : "no");
  std::fprintf(out, "\n");
  // The headings, the flags and the cells of each row below are matched by position, nine of each,
  // so a new column must be added to all three. The flags are true for the columns that hold
  // numbers.
  TextTable table({"#", "Name", "Type", "Length", "Label", "Format", "Width", "Informat", "Sorted"},
                  {true, false, false, true, false, false, true, false, true});
  for (size_t i = 0; i < columns.size(); ++i) {
    const ColumnDefinition& c = columns[i];
    table.addRow({std::to_string(i + 1), utf8FromLatin1(c.name), c.character ? "char" : "num",
                  std::to_string(c.length), utf8FromLatin1(c.label),
                  formatText(c.format, c.formatWidth, c.formatDecimals),
                  std::to_string(c.formattedLength),
                  formatText(c.informat, c.informatWidth, c.informatDecimals),
                  std::to_string(c.sortedBy)});
  }
  table.print(out);
}

// Builds the JSON form, which create --like takes as its input, so renaming a key here affects
// that command too. The ordered type keeps the keys in the order they are assigned.
nlohmann::ordered_json describeJson(const TableProperties& p,
                                    const std::vector<ColumnDefinition>& columns) {
  nlohmann::ordered_json json;
  // The conversion is required, not cosmetic: the JSON library throws when it dumps a string that
  // is not valid UTF-8.
  json["name"] = utf8FromLatin1(p.name);
  json["label"] = utf8FromLatin1(p.label);
  json["type"] = utf8FromLatin1(p.type);
  json["created"] = dateTimeText(p.created);
  json["modified"] = dateTimeText(p.modified);
  json["liveRecords"] = p.logicalCount;
  json["storedRecords"] = p.physicalCount;
  json["recordLength"] = p.recordLength;
  json["bookmarkLength"] = p.bookmarkLength;
  // An uncompressed table gives an empty string here, where the text form prints (none).
  json["compression"] = utf8FromLatin1(p.compression);
  json["indexed"] = p.indexed;
  json["offsetAddressable"] = p.offsetAddressable;
  // Made an array explicitly, because a default JSON value is null and would stay so for a table
  // without columns.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const ColumnDefinition& c : columns) {
    nlohmann::ordered_json column;
    column["name"] = utf8FromLatin1(c.name);
    column["type"] = c.character ? "char" : "num";
    column["length"] = c.length;
    column["label"] = utf8FromLatin1(c.label);
    column["format"] = formatText(c.format, c.formatWidth, c.formatDecimals);
    // This is the column's formattedLength, kept apart from the width that is written inside the
    // format text above.
    column["formattedWidth"] = c.formattedLength;
    column["informat"] = formatText(c.informat, c.informatWidth, c.informatDecimals);
    column["sortedBy"] = c.sortedBy;
    list.push_back(std::move(column));
  }
  json["columns"] = std::move(list);
  return json;
}

}  // namespace

void addDescribeCommand(CLI::App& app, CommandContext& context) {
  auto options = std::make_shared<DescribeOptions>();
  CLI::App* command =
      app.add_subcommand("describe", "a table's properties and column definitions");
  command->add_option("table", options->table, "the table, LIBRARY.MEMBER")->required();
  command->add_option("-o,--output", options->output, "table (aligned, the default) or json")
      ->check(CLI::IsMember({"table", "json"}));
  // Properties and columns are both fetched before the DataSet is closed, so either form prints
  // from plain local values. The options are captured by shared pointer because parsing happens
  // after this function returns, while the context is only referenced and must outlive the app.
  command->callback([options, &context] {
    TableName name = parseTableName(options->table);
    auto dataset = context.session().open(name, OpenOptions{});
    TableProperties properties = dataset->properties();
    std::vector<ColumnDefinition> columns = dataset->columns();
    dataset->close();
    if (options->output == "json") {
      std::fprintf(context.out(), "%s\n", describeJson(properties, columns).dump(2).c_str());
    } else {
      printTable(context.out(), properties, columns);
    }
  });
}

}  // namespace qor::qords
