#pragma once
// What a table holds after a command, as the host's engine has it over the
// root's SQLite files: the lines its table file would have. Read with a
// host of the test's own, after the command's host has ended.
#include <string>
#include <vector>

namespace qor::test {

// The table's whole table file (attributes, columns, every record, deleted
// ones too); empty when there is no such table. Two equal texts are two
// equal tables.
std::string tableFileText(const std::string& root, const std::string& library,
                          const std::string& member);

// Its records in record-number order, as a table file writes them
// ("record 'Alfred' 'M' 14 175.3 62.6 18335 'P001'", "deleted ..."), except
// that a text may hold a line break.
std::vector<std::string> tableRecords(const std::string& root, const std::string& library,
                                      const std::string& member);

// Its column lines only: "column name=Name type=char length=8 ...".
std::vector<std::string> tableColumns(const std::string& root, const std::string& library,
                                      const std::string& member);

}  // namespace qor::test
