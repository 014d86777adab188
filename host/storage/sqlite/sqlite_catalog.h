#pragma once
// A library file's catalog: qor_tables holds each table's attributes, stamp,
// counts and id, qor_columns each column's definition. The schema carries its
// version in PRAGMA user_version, so that a later storage can bring an older
// file up to date, and refuses a file from a newer one.
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/storage/sqlite/sqlite_statement.h"
#include "host/storage/status.h"
#include "host/storage/table_definition.h"

namespace qor::host::sqlite {

// The catalog's schema version this storage writes.
constexpr int kSchemaVersion = 1;

// One table as the catalog holds it.
struct CatalogEntry {
  int64_t id = 0;
  TableSpec spec{};
  uint32_t stamp = 0;
  int32_t physicalCount = 0;
  int32_t logicalCount = 0;
  int64_t revision = 0;  // grows with every change of the table's definition
  int64_t made = 0;      // when the table was made: nanoseconds of the system clock
};

// What beginCall compares with its cache: a table's counts and revision.
struct CatalogCounts {
  int64_t id;
  int64_t revision;
  int32_t physicalCount;
  int32_t logicalCount;
};

// A table's member name and when it was made, for list().
struct CatalogMember {
  int64_t made;
  int64_t id;
  std::string member;
};

// The catalog statements of one connection. Each runs in whatever
// transaction the library has open; none opens its own but prepareSchema.
class Catalog {
 public:
  Catalog(sqlite3* db, std::string file, std::string library);

  // Makes the catalog in a new (empty) file, or checks and brings up to date
  // the one a file has, in a write transaction of its own.
  Status prepareSchema();

  // The id of a member (names compare without case); 0 when there is none.
  Status findMember(std::string_view member, int64_t* id);
  // A table's entry; *found false when the id is gone.
  Status read(int64_t id, CatalogEntry* entry, bool* found);
  Status readCounts(std::vector<CatalogCounts>* counts);
  Status readMembers(std::vector<CatalogMember>* members);
  Status stampTaken(uint32_t stamp, bool* taken);

  // A new table's entry with no records and its columns; its id.
  Status insert(const TableSpec& spec, uint32_t stamp, int64_t made, int64_t* id);
  Status insertColumns(int64_t id, const std::vector<ColumnSpec>& columns);
  Status removeColumns(int64_t id);
  Status remove(int64_t id);

  // Changes of the definition; each moves the table's revision on by one.
  Status setLabel(int64_t id, std::string_view label);
  Status setType(int64_t id, std::string_view type);
  Status setDateModified(int64_t id, double seconds);
  Status setColumn(int64_t id, int32_t number, const ColumnSpec& column);
  Status bumpRevision(int64_t id);
  Status setCounts(int64_t id, int32_t physicalCount, int32_t logicalCount);

  // A failure of the connection, named by the file.
  Status failure(int resultCode, std::string_view doing) const;

 private:
  Status readVersion(int* version, int* applicationId);
  Status migrateFrom(int version);
  Status readColumns(int64_t id, std::vector<ColumnSpec>* columns);

  sqlite3* db_;
  std::string file_;
  std::string library_;
  Statement setCounts_;  // run at every commit that appended or deleted
  Statement readCounts_;  // run at every beginCall after another connection wrote
  // Run at every open of a table: preparing them each time was most of
  // the open's time.
  Statement findMember_;
  Statement readEntry_;
  Statement readColumns_;
};

}  // namespace qor::host::sqlite
