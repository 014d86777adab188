/*
 * Splits a table name at its first dot, fills in WORK when there is none, and checks both parts
 * before a TableName is returned.
 */
#include "qords/client/table_name.h"

#include "qords/client/command_error.h"

namespace qor::qords {

TableName parseTableName(const std::string& text) {
  size_t dot = text.find('.');
  TableName name;
  if (dot == std::string::npos) {
    name = {"WORK", text};
  } else {
    name = {text.substr(0, dot), text.substr(dot + 1)};
  }
  // Only the first dot splits, so A.B.C leaves B.C as the member and is refused here.
  if (name.library.empty() || name.member.empty() || name.member.find('.') != std::string::npos) {
    throw usageError("'" + text + "' is not a table name (LIBRARY.MEMBER)");
  }
  if (name.library.size() > 8) {
    throw usageError("library name '" + name.library + "' is longer than 8 characters");
  }
  if (name.member.size() > 32) {
    throw usageError("table name '" + name.member + "' is longer than 32 characters");
  }
  return name;
}

}  // namespace qor::qords
