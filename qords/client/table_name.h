#pragma once
// A table's two-part name as users write it: LIBRARY.MEMBER.
#include <string>

namespace qor::qords {

struct TableName {
  std::string library;
  std::string member;
  std::string text() const { return library + "." + member; }
};

// Parses LIBRARY.MEMBER (a bare MEMBER is in WORK); throws a usage error for
// a name with an empty part, more than one dot, a library longer than 8 or a
// member longer than 32 characters.
TableName parseTableName(const std::string& text);

}  // namespace qor::qords
