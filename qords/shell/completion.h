#pragma once
// What the shell's Tab key offers for the word under the cursor: a command
// name first, then the command's options, table names (LIBRARY.MEMBER, as
// the session lists them), and once a table is on the line its column names
// (for --columns, --format, --set and alter's definitions).
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "qords/app/command_context.h"
#include "qords/shell/command_catalog.h"

namespace qor::qords {

class ShellCompleter {
 public:
  ShellCompleter(CommandContext& context, std::vector<CatalogEntry> catalog);

  // The words that may replace `word`, the (possibly empty) word under the
  // cursor, where `before` is the line's text before that word: sorted, each
  // once, matched without regard to case. Never throws: a table that cannot
  // be opened just offers nothing.
  std::vector<std::string> candidates(const std::string& before, const std::string& word);

  // What follows a word the last candidates() call completed: a blank, or
  // after a column name what its option takes next: "=" in --set and
  // --format's COLUMN=..., nothing in --columns' comma-separated list.
  const std::string& suffix() const { return suffix_; }

  // Forgets the tables and columns it has listed: the command just run may
  // have made, dropped or altered tables.
  void forgetTables();

 private:
  const std::vector<TableName>& tables();
  const std::vector<std::string>& columnsOf(const std::string& table);
  std::optional<std::string> tableOnLine(const std::vector<std::string>& words);

  CommandContext& context_;
  std::vector<CatalogEntry> catalog_;
  std::optional<std::vector<TableName>> tables_;
  std::map<std::string, std::vector<std::string>> columns_;
  std::string suffix_ = " ";
};

}  // namespace qor::qords
