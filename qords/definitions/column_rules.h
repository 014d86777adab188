#pragma once
// What qords asks of the names, labels, types and formats a user gives a
// table or its columns, before any of them reaches the DataSet. Every
// check throws a CommandError whose message starts with `where` (the
// definition, file or option the text came from), so the user sees which
// of several texts is wrong (nothing when `where` is empty: the command has
// only the one text).
#include <cstddef>
#include <string>
#include <vector>

#include "qords/client/client_dataset.h"
#include "qords/values/format_text.h"

namespace qor::qords {

// The longest table label: the engine keeps 260 characters but describes
// (and so gives back) only the first 258, and a label should read back as
// it was set.
constexpr size_t kLongestTableLabel = 258;

// A column name: 1 to 32 letters, digits and underscores, not starting with
// a digit. Stricter than the engine, so that every name qords makes can be
// written bare in a table file, a CSV header and a shell line. Usage error.
void checkColumnName(const std::string& where, const std::string& name);

// A label given as UTF-8 made Latin-1 (the host's characters): at most
// `limit` characters and no line break. Usage error.
std::string labelText(const std::string& where, const std::string& utf8, size_t limit);

// A table type: 1 to 8 letters, digits and underscores (the engine keeps 8
// characters and cuts the rest at a blank). Usage error.
std::string tableTypeText(const std::string& where, const std::string& utf8);

// A display or input format as the user wrote it (format_text.h); usage
// error for a text that is not one.
FormatText formatFromText(const std::string& where, const std::string& text);

// Refuses (exit 2) a format name the host has no format of for a column of
// that type. The DataSet stores whatever name it is given and only loading
// the formats, on a later describe or read, fails; by then the table holds
// a column no one can read, so a name the host does not know never goes in.
void checkFormatKnown(const std::string& where, const std::string& name, bool character,
                      bool input);

// Checks a whole list of new columns (labels already made by labelText):
// each name, no name twice (names compare without case), the lengths, and
// that the host knows every format. `where[i]` names column i.
void checkNewColumns(const std::vector<ColumnDefinition>& columns,
                     const std::vector<std::string>& where);

}  // namespace qor::qords
