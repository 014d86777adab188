#pragma once
// Records and table names as the peer program and the tests that drive it
// write them in command and answer lines: a table as LIB.MEMBER, a record as
// NUMBER:NAME:VALUE (names hold neither blanks nor colons), words separated
// by one blank.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qor::peer {

struct TableName {
  std::string library;
  std::string member;
};

// One record of a peer table: its number (0 before the table gave it one),
// NAME and VALUE.
struct Record {
  int32_t number = 0;
  std::string name;
  double value = 0;
  bool operator==(const Record&) const = default;
};

// LIB.MEMBER; nullopt when the text has no dot between two names.
std::optional<TableName> parseTableName(const std::string& text);
std::string tableText(const TableName& table);

// NUMBER:NAME:VALUE, and NAME:VALUE for a record not yet added.
std::string recordText(const Record& record);
std::string newRecordText(const Record& record);
std::optional<Record> parseRecord(const std::string& text);
std::optional<Record> parseNewRecord(const std::string& text);

// The words of a line.
std::vector<std::string> splitWords(const std::string& line);
// A whole decimal number; nullopt for anything else.
std::optional<int64_t> parseNumber(const std::string& word);

}  // namespace qor::peer
