// qords create LIB.TABLE: a new table with the columns of --column options
// and/or of a table's JSON description (--like), made as the DataSet's
// creator makes one (init with the create bit, then defineVariables); its
// label and type are then set through the DataSet. Quiet on success, like
// the other commands that change a table.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "qords/app/commands.h"
#include "qords/client/command_error.h"
#include "qords/definitions/column_definition_text.h"
#include "qords/definitions/column_rules.h"
#include "qords/definitions/table_definition_json.h"

namespace qor::qords {

namespace {

struct CreateOptions {
  std::string table;
  std::vector<std::string> columns;
  std::string like;
  std::string label;
  std::string type;
  bool replace = false;
  CLI::Option* labelOption = nullptr;
  CLI::Option* typeOption = nullptr;
};

constexpr const char* kSyntax =
    "A column definition (one --column each):\n"
    "  NAME TYPE [label=TEXT] [format=FORMAT] [informat=FORMAT]\n"
    "  TYPE: num, or char(N) for texts of N characters (1 to 32767)\n"
    "  TEXT: a word, or quoted with \" or ' (two quotes stand for one)\n"
    "  FORMAT: NAMEw.d, for example F6.1, DATE9., $8., BEST12.\n"
    "Examples:\n"
    "  qords create SCHOOL.PUPILS --label 'Class 4B' \\\n"
    "    --column 'Name char(8) label=\"First name\"' \\\n"
    "    --column 'Height num label=\"Height (cm)\" format=F6.1'\n"
    "  qords describe DEMO.CLASS -o json > class.json; qords create DEMO.COPY --like class.json\n"
    "WORK is the library of temporary tables: with the sqlite engine they last as long as\n"
    "the session (one command, or the shell).";

// The text of --like's file, or of standard input for "-".
std::string likeText(const std::string& path, CommandContext& context) {
  std::string text;
  if (path == "-") {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, context.in())) > 0) text.append(buffer, n);
    if (std::ferror(context.in())) throw systemError("cannot read standard input");
    return text;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) throw systemError("cannot read " + path + ": " + std::strerror(errno));
  std::ostringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

void runCreate(const CreateOptions& options, CommandContext& context) {
  TableName name = parseTableName(options.table);
  TableDefinition definition;
  if (!options.like.empty()) {
    std::string source = options.like == "-" ? "standard input" : options.like;
    definition = tableDefinitionFromJson(source, likeText(options.like, context));
  }
  for (const std::string& text : options.columns) {
    definition.columns.push_back(parseColumnDefinition(text));
    definition.places.push_back(definitionPlace(text));
  }
  if (definition.columns.empty()) {
    throw usageError("create needs columns: --column DEFINITION or --like FILE");
  }
  if (options.labelOption->count() > 0) {
    definition.label = labelText("--label", options.label, kLongestTableLabel);
  }
  if (options.typeOption->count() > 0) definition.type = tableTypeText("--type", options.type);
  checkNewColumns(definition.columns, definition.places);

  Session& session = context.session();
  auto dataset = session.create(name, definition.columns, options.replace);
  try {
    if (definition.label && !definition.label->empty()) dataset->setLabel(*definition.label);
    if (definition.type) dataset->setType(*definition.type);
    dataset->close();
  } catch (const CommandError&) {
    // A table without the label or type it was asked for is not the one
    // the user wanted: it goes (a replaced table is gone already).
    dataset.reset();
    try {
      session.drop(name);
    } catch (const CommandError&) {
      // the first refusal is the one to report
    }
    throw;
  }
}

}  // namespace

void addCreateCommand(CLI::App& app, CommandContext& context) {
  auto options = std::make_shared<CreateOptions>();
  CLI::App* command = app.add_subcommand("create", "makes a new table from column definitions");
  command->add_option("table", options->table, "the table, LIBRARY.MEMBER")->required();
  command->add_option("-c,--column", options->columns, "a column: NAME TYPE [ATTRIBUTE=VALUE...]")
      ->type_name("DEFINITION")
      ->allow_extra_args(false);
  command->add_option("--like", options->like,
                      "the columns, label and type of a table described by "
                      "`qords describe -o json` (- for standard input); --column adds more")
      ->type_name("FILE");
  options->labelOption = command->add_option("--label", options->label, "the table's label")
                             ->type_name("TEXT");
  options->typeOption =
      command->add_option("--type", options->type, "the table's type (DATA when not given)")
          ->type_name("NAME");
  command->add_flag("--replace", options->replace, "replace a table of that name");
  command->footer(kSyntax);
  command->callback([options, &context] { runCreate(*options, context); });
}

}  // namespace qor::qords
