#pragma once
// The SQL of a table's rows and of the view that shows them. The rows live
// in a table named by the catalog's id for the table, with columns c1, c2,
// ... in column order: no name a user gave is ever part of an SQL statement,
// except the view's own name and column names, which are quoted identifiers
// (in UTF-8, quotes doubled).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/storage/table_definition.h"

namespace qor::host::sqlite {

// "qor_records_<id>".
std::string rowsTable(int64_t id);
// A table's rows: number INTEGER PRIMARY KEY (never reused: numbers come
// from the catalog's physical count), deleted 0/1, exact, then c1, c2, ...
std::string createRowsSql(int64_t id, const std::vector<ColumnSpec>& columns);

// An identifier as SQL text: the Latin-1 name in UTF-8, double-quoted.
std::string quoteIdentifier(std::string_view latin1);
// True when a member's view would take a name SQLite or the catalog keeps
// for itself ("sqlite_...", "qor_..."): such a member has no view.
bool viewNameReserved(std::string_view member);
// The view named after the member: the live rows under the columns' own
// names. Empty when the member has no view (no columns, or a reserved name).
std::string createViewSql(std::string_view member, int64_t id,
                          const std::vector<ColumnSpec>& columns);
std::string dropViewSql(std::string_view member);

// Rows with every column, as record_codec.h lays them out, then `tail`.
std::string selectRowsSql(int64_t id, int32_t columnCount, std::string_view tail);
// A new row: ?1 its number, ?2 exact, ?(2+k) column k.
std::string insertRowSql(int64_t id, int32_t columnCount);
// A live row's values, parameters as insertRowSql's.
std::string updateRowSql(int64_t id, int32_t columnCount);

}  // namespace qor::host::sqlite
