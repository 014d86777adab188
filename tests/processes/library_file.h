#pragma once
// A peer table as its library file holds it, read through a connection of
// the test's own (as the sqlite3 shell would), with no host in between: the
// file's integrity check, the catalog's counts and every record, deleted
// ones included.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/peer/peer_records.h"

namespace qor::test {

struct StoredRecord {
  peer::Record record;
  bool deleted = false;
  bool operator==(const StoredRecord&) const = default;
};

struct StoredTable {
  // What PRAGMA integrity_check answered, lines joined by '\n' ("ok" when sound).
  std::string integrity;
  // The catalog's counts.
  int32_t physicalCount = -1;
  int32_t logicalCount = -1;
  // Every record in number order.
  std::vector<StoredRecord> records;
};

// <root>/<library in lower case>.sqlite.
std::string libraryFile(const std::string& root, const peer::TableName& table);
// Reads the table; a test failure (and what was read up to it) when the file
// cannot be read.
StoredTable readStoredTable(const std::string& root, const peer::TableName& table);

}  // namespace qor::test
