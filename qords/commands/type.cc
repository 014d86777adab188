// qords type LIB.TABLE TEXT: sets a table's type (TypeSet).
#include "qords/app/commands.h"
#include "qords/client/command_error.h"
#include "qords/definitions/column_rules.h"

namespace qor::qords {

void addTypeCommand(CLI::App& app, CommandContext& context) {
  // Shared with the callback, which runs only after this function has returned.
  auto table = std::make_shared<std::string>();
  auto text = std::make_shared<std::string>();
  CLI::App* command =
      app.add_subcommand("type", "sets a table's type (1 to 8 letters, digits or _)");
  command->add_option("table", *table, "the table, LIBRARY.MEMBER")->required();
  command->add_option("text", *text, "the type")->required();
  command->callback([table, text, &context] {
    TableName name = parseTableName(*table);
    // The type goes through tableTypeText before the table is opened, so a text it refuses changes
    // nothing.
    std::string type = tableTypeText("", *text);
    OpenOptions open;
    // setType changes the table, so it is opened for update.
    open.update = true;
    auto dataset = context.session().open(name, open);
    dataset->setType(type);
    dataset->close();
  });
}

}  // namespace qor::qords
