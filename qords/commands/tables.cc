// qords tables [LIBRARY]: the tables of a library (or of every library),
// with label, type and record counts, each asked of the table's DataSet.
#include "qords/app/commands.h"
#include "qords/client/command_error.h"
#include "qords/output/text_table.h"
#include "qords/values/latin1.h"

namespace qor::qords {

void addTablesCommand(CLI::App& app, CommandContext& context) {
  auto library = std::make_shared<std::string>();
  CLI::App* command = app.add_subcommand(
      "tables", "the tables of a library (every library when none is named)");
  command->add_option("library", *library, "the library");
  command->callback([library, &context] {
    Session& session = context.session();
    TextTable table({"Table", "Label", "Type", "Live", "Stored"},
                    {false, false, false, true, true});
    for (const TableName& name : session.tables(*library)) {
      auto dataset = session.open(name, OpenOptions{});
      TableProperties p = dataset->properties();
      dataset->close();
      table.addRow({utf8FromLatin1(name.text()), utf8FromLatin1(p.label), utf8FromLatin1(p.type),
                    std::to_string(p.logicalCount), std::to_string(p.physicalCount)});
    }
    table.print(context.out());
  });
}

}  // namespace qor::qords
