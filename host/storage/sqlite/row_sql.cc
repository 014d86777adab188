/*
 * Builds the SQL text for one table's rows and for its view out of the catalog id and the column
 * list; nothing is run here. The column names and parameter numbers made here must agree with the
 * positions RecordCodec binds and reads, so a change to either side needs the other.
 */
#include "host/storage/sqlite/row_sql.h"

#include "host/storage/sqlite/latin1_text.h"

namespace qor::host::sqlite {

namespace {

std::string columnName(int32_t column) { return "c" + std::to_string(column); }

// Only the text is folded, so the prefix must be given in lower case: "SQLITE_x" matches
// "sqlite_".
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::string rowsTable(int64_t id) { return "qor_records_" + std::to_string(id); }

std::string createRowsSql(int64_t id, const std::vector<ColumnSpec>& columns) {
  std::string sql = "CREATE TABLE " + rowsTable(id) +
                    " (number INTEGER PRIMARY KEY, deleted INTEGER NOT NULL DEFAULT 0, exact BLOB";
  // The index counts from 0 and the names from 1: columns[0] is c1.
  for (size_t c = 0; c < columns.size(); ++c) {
    sql += ", " + columnName(static_cast<int32_t>(c + 1)) +
           (columns[c].type == kNumericColumn ? " REAL" : " TEXT");
  }
  return sql + ")";
}

std::string quoteIdentifier(std::string_view latin1) {
  std::string utf8 = toUtf8(latin1);
  std::string quoted = "\"";
  for (char c : utf8) {
    // A quote inside the name is doubled so that it does not end the identifier: a"b becomes
    // "a""b".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

bool viewNameReserved(std::string_view member) {
  return startsWithNoCase(member, "sqlite_") || startsWithNoCase(member, "qor_");
}

std::string createViewSql(std::string_view member, int64_t id,
                          const std::vector<ColumnSpec>& columns) {
  if (columns.empty() || viewNameReserved(member)) return std::string();
  std::string sql = "CREATE VIEW " + quoteIdentifier(member) + " AS SELECT ";
  for (size_t c = 0; c < columns.size(); ++c) {
    if (c > 0) sql += ", ";
    sql += columnName(static_cast<int32_t>(c + 1)) + " AS " + quoteIdentifier(columns[c].name);
  }
  return sql + " FROM " + rowsTable(id) + " WHERE deleted = 0";
}

std::string dropViewSql(std::string_view member) {
  // IF EXISTS makes this harmless for a member that never had a view.
  return "DROP VIEW IF EXISTS " + quoteIdentifier(member);
}

std::string selectRowsSql(int64_t id, int32_t columnCount, std::string_view tail) {
  std::string sql = "SELECT number, deleted, exact";
  for (int32_t c = 1; c <= columnCount; ++c) sql += ", " + columnName(c);
  // The tail goes in as it is, so it must be SQL written by the program, not a user's text.
  return sql + " FROM " + rowsTable(id) + " " + std::string(tail);
}

// Table 7 with two columns gives INSERT INTO qor_records_7 (number, exact, c1, c2) VALUES (?1, ?2,
// ?3, ?4). The deleted flag is left out and takes its default, 0.
std::string insertRowSql(int64_t id, int32_t columnCount) {
  std::string sql = "INSERT INTO " + rowsTable(id) + " (number, exact";
  for (int32_t c = 1; c <= columnCount; ++c) sql += ", " + columnName(c);
  sql += ") VALUES (?1, ?2";
  for (int32_t c = 1; c <= columnCount; ++c) sql += ", ?" + std::to_string(2 + c);
  return sql + ")";
}

std::string updateRowSql(int64_t id, int32_t columnCount) {
  std::string sql = "UPDATE " + rowsTable(id) + " SET exact = ?2";
  for (int32_t c = 1; c <= columnCount; ++c) {
    sql += ", " + columnName(c) + " = ?" + std::to_string(2 + c);
  }
  // For a deleted or absent number the statement matches no row and still succeeds; only the count
  // of changed rows tells.
  return sql + " WHERE number = ?1 AND deleted = 0";
}

}  // namespace qor::host::sqlite
