// qords label LIB.TABLE TEXT: sets a table's label (LabelSet); an empty
// text removes it.
#include "qords/app/commands.h"
#include "qords/client/command_error.h"
#include "qords/definitions/column_rules.h"

namespace qor::qords {

void addLabelCommand(CLI::App& app, CommandContext& context) {
  // Shared with the callback, which runs when the command line is parsed, after this function has
  // returned.
  auto table = std::make_shared<std::string>();
  auto text = std::make_shared<std::string>();
  CLI::App* command = app.add_subcommand("label", "sets a table's label ('' removes it)");
  command->add_option("table", *table, "the table, LIBRARY.MEMBER")->required();
  command->add_option("text", *text, "the label")->required();
  command->callback([table, text, &context] {
    TableName name = parseTableName(*table);
    // The text goes through labelText before the table is opened, so a label it refuses leaves the
    // table untouched.
    std::string label = labelText("", *text, kLongestTableLabel);
    OpenOptions open;
    // Setting a label changes the table, so default options are not enough.
    open.update = true;
    auto dataset = context.session().open(name, open);
    dataset->setLabel(label);
    dataset->close();
  });
}

}  // namespace qor::qords
