#pragma once
// A table file (.qtab, host/table_files/table_file.h) put in under a name
// of the user's choosing: the host's loader names the table after the
// file's table line, so that line is given the new name before the text
// goes to the loader, which checks the whole file before it makes anything.
#include <string>

#include "qords/client/table_name.h"

namespace qor::qords {

// Whether a path names a table file (.qtab, any case).
bool isTableFilePath(const std::string& path);

// The text with its table line's library= and member= replaced by `name`.
// A text without a table line, or whose table line leaves a quote open,
// comes back as it was: the loader says what is wrong with it.
std::string renamedTableFile(const std::string& text, const TableName& name);

}  // namespace qor::qords
