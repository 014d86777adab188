/*
 * Works out what may replace the word being typed from the words before it. candidates() splits
 * the earlier text with commandWords and then decides by position: a command name first, then
 * options, library names, table names, or the columns of a table already on the line. Table and
 * column lists are fetched through the session on first need and cached until forgetTables().
 * suffix_ belongs to the latest candidates() call, so it has to be read before the next one.
 */
#include "qords/shell/completion.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <set>

#include "qords/shell/command_words.h"
#include "qords/shell/shell_loop.h"
#include "qords/values/latin1.h"

namespace qor::qords {

namespace {

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool startsWithIgnoringCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && upper(text.substr(0, prefix.size())) == upper(prefix);
}

void addMatching(std::set<std::string>& found, const std::string& candidate,
                 const std::string& word) {
  // The candidate goes in with its own spelling, so typing na offers Name.
  if (startsWithIgnoringCase(candidate, word)) found.insert(candidate);
}

// What follows a column name typed after `before`, whose words are `words`.
std::string columnSuffix(const std::string& before, const std::vector<std::string>& words) {
  const std::string& last = words.back();
  if (before.ends_with(",") || (before.ends_with("=") && last == "--columns=")) return "";
  bool afterBlank = before.ends_with(" ") || before.ends_with("\t");
  if (afterBlank && (last == "--columns" || last == "-c")) return "";
  // With --set as the last word, completing Ag to Age adds = so that the value can follow.
  if (afterBlank && (last == "--set" || last == "--format")) return "=";
  return " ";
}

}  // namespace

ShellCompleter::ShellCompleter(CommandContext& context, std::vector<CatalogEntry> catalog)
    : context_(context), catalog_(std::move(catalog)) {}

void ShellCompleter::forgetTables() {
  tables_.reset();
  columns_.clear();
}

const std::vector<TableName>& ShellCompleter::tables() {
  if (!tables_) tables_ = context_.session().tables("");
  return *tables_;
}

const std::vector<std::string>& ShellCompleter::columnsOf(const std::string& table) {
  auto known = columns_.find(table);
  if (known != columns_.end()) return known->second;
  std::vector<std::string> names;
  // If opening throws, nothing is cached for this table, and the next Tab tries again.
  auto dataset = context_.session().open(parseTableName(table), OpenOptions{});
  for (const ColumnDefinition& column : dataset->columns()) {
    names.push_back(utf8FromLatin1(column.name));
  }
  dataset->close();
  return columns_[table] = std::move(names);
}

std::optional<std::string> ShellCompleter::tableOnLine(const std::vector<std::string>& words) {
  // Word 0 is the command. The listed spelling is returned, whatever case was typed, so columns_
  // holds one key per table.
  for (size_t i = 1; i < words.size(); ++i) {
    if (words[i].starts_with("-")) continue;
    for (const TableName& table : tables()) {
      if (upper(words[i]) == upper(table.text())) return table.text();
    }
  }
  return std::nullopt;
}

std::vector<std::string> ShellCompleter::candidates(const std::string& before,
                                                    const std::string& word) {
  std::set<std::string> found;
  // Reset first, so that an early return does not keep the column suffix of the previous call.
  suffix_ = " ";
  try {
    std::vector<std::string> words = commandWords(before);
    if (words.empty()) {
      for (const CatalogEntry& entry : catalog_) addMatching(found, entry.name, word);
      for (const char* own : kShellOwnWords) addMatching(found, own, word);
      return {found.begin(), found.end()};
    }
    if (words.front() == "help") {
      if (words.size() == 1) {
        for (const CatalogEntry& entry : catalog_) addMatching(found, entry.name, word);
      }
      return {found.begin(), found.end()};
    }
    auto command = std::find_if(catalog_.begin(), catalog_.end(), [&](const CatalogEntry& e) {
      return e.name == words.front();
    });
    if (command == catalog_.end()) return {};
    // Options are tested before the table lookup, so completing one needs no access to the
    // session.
    if (word.starts_with("-")) {
      for (const std::string& option : command->options) addMatching(found, option, word);
      return {found.begin(), found.end()};
    }
    // After NAME= comes a value, which nothing here knows; after --option= the
    // option's value, which is completed like a word of its own.
    if (before.ends_with("=") && !words.back().starts_with("-")) return {};
    if (command->name == "tables") {
      if (words.size() == 1) {
        // Several tables may share a library; the set keeps one copy.
        for (const TableName& table : tables()) addMatching(found, table.library, word);
      }
      return {found.begin(), found.end()};
    }
    // An earlier word that names a listed table switches the offer from table names to that
    // table's columns.
    if (std::optional<std::string> named = tableOnLine(words)) {
      for (const std::string& column : columnsOf(*named)) addMatching(found, column, word);
      suffix_ = columnSuffix(before, words);
    } else {
      for (const TableName& table : tables()) addMatching(found, table.text(), word);
    }
  } catch (const std::exception&) {
    // A storage that cannot be listed or a table that cannot be opened
    // offers nothing; the command itself will say why when it runs.
    return {};
  }
  return {found.begin(), found.end()};
}

}  // namespace qor::qords
