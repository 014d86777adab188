/*
 * Opens a host of its own over the SQLite files under a root, finds one table in its engine, and
 * turns that table into text for a test to compare. Two paths lead out of the table: one has the
 * host write the whole table file and can then pick lines by keyword, the other walks the values
 * record by record. Each call builds its own host, which lives until the call returns, so the text
 * is copied out while the table still exists.
 */
#include "tests/qords/table_contents.h"

#include <memory>
#include <sstream>

#include "host/formats/formats.h"
#include "host/host.h"
#include "host/storage/sqlite/sqlite_storage.h"
#include "host/table_files/table_file.h"
#include "qords/values/value_text.h"

namespace qor::test {

namespace {

std::vector<std::string> linesStarting(const std::string& text,
                                       const std::vector<std::string>& keywords) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    for (const std::string& keyword : keywords) {
      // The blank is part of the match, so "column" picks "column name=v" but not a line starting
      // with "columns".
      if (line.starts_with(keyword + " ")) lines.push_back(line);
    }
  }
  return lines;
}

}  // namespace

std::string tableFileText(const std::string& root, const std::string& library,
                          const std::string& member) {
  host::Host host(std::make_unique<host::SqliteStorage>(root));
  host::Table* table = host.engine().findTable(library, member);
  return table == nullptr ? std::string() : host::writeTable(*table);
}

std::vector<std::string> tableRecords(const std::string& root, const std::string& library,
                                      const std::string& member) {
  // Through the table's values rather than its table file, which cannot
  // hold a text with a line break.
  host::Host host(std::make_unique<host::SqliteStorage>(root));
  host::Table* table = host.engine().findTable(library, member);
  std::vector<std::string> lines;
  if (table == nullptr) return lines;
  // Record numbers start at 1 and run over the physical count, so deleted records keep their place
  // in the result.
  for (int32_t number = 1; number <= table->physicalCount(); ++number) {
    std::string line = table->isLive(number) ? "record" : "deleted";
    for (int32_t column = 1; column <= table->columnCount(); ++column) {
      host::Value value = table->value(number, column);
      if (const double* x = std::get_if<double>(&value)) {
        // A code of 0 means an ordinary number. Otherwise the value is missing: '.' prints as ".",
        // and a code such as 'R' prints as ".R".
        char code = host::missingCode(*x);
        line += " " + (code == 0 ? qords::numberText(*x)
                                 : code == '.' ? std::string(".") : std::string(".") + code);
      } else {
        line += " '";
        // A quote inside the text is doubled, so O'Neill becomes 'O''Neill' and the closing quote
        // stays unambiguous.
        for (char c : std::get<std::string>(value)) line += c == '\'' ? std::string("''") : std::string(1, c);
        line += "'";
      }
    }
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> tableColumns(const std::string& root, const std::string& library,
                                      const std::string& member) {
  return linesStarting(tableFileText(root, library, member), {"column"});
}

}  // namespace qor::test
