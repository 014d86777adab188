#include "tests/processes/library_file.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace qor::test {

namespace {

// One connection, closed when this goes.
class Connection {
 public:
  explicit Connection(const std::string& file) {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << file << ": " << sqlite3_errmsg(db_);
      sqlite3_close(db_);
      db_ = nullptr;
      return;
    }
    sqlite3_busy_timeout(db_, 5000);
    // The file stays as the writers left it: the last connection to close
    // would otherwise write the log back into the database and remove it.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  }
  ~Connection() { sqlite3_close(db_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs `sql`, calling `row` with each result row's statement; false (and a
  // test failure) when the statement fails.
  template <typename Row>
  bool each(const std::string& sql, Row row) {
    if (db_ == nullptr) return false;
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr);
    while (rc == SQLITE_OK && (rc = sqlite3_step(statement)) == SQLITE_ROW) {
      row(statement);
      rc = SQLITE_OK;
    }
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
      return false;
    }
    return true;
  }

 private:
  sqlite3* db_ = nullptr;
};

std::string textOf(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  if (text == nullptr) return std::string();
  std::string value(text, static_cast<size_t>(sqlite3_column_bytes(statement, column)));
  // Character values are blank-padded to their column's length.
  value.erase(value.find_last_not_of(' ') + 1);
  return value;
}

std::string quoted(const std::string& text) {
  std::string sql = "'";
  for (char c : text) sql += c == '\'' ? std::string("''") : std::string(1, c);
  return sql + "'";
}

}  // namespace

std::string libraryFile(const std::string& root, const peer::TableName& table) {
  std::string name = table.library;
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return (std::filesystem::path(root) / (name + ".sqlite")).string();
}

StoredTable readStoredTable(const std::string& root, const peer::TableName& table) {
  StoredTable stored;
  Connection db(libraryFile(root, table));
  db.each("PRAGMA integrity_check", [&](sqlite3_stmt* row) {
    stored.integrity += (stored.integrity.empty() ? "" : "\n") + textOf(row, 0);
  });
  int64_t id = 0;
  db.each("SELECT id, physical_count, logical_count FROM qor_tables WHERE member = " +
              quoted(table.member),
          [&](sqlite3_stmt* row) {
            id = sqlite3_column_int64(row, 0);
            stored.physicalCount = sqlite3_column_int(row, 1);
            stored.logicalCount = sqlite3_column_int(row, 2);
          });
  if (id == 0) {
    ADD_FAILURE() << "no table " << table.member << " in the catalog";
    return stored;
  }
  // The table's records are its rows table's rows: NAME is c1, VALUE c2.
  db.each("SELECT number, deleted, c1, c2 FROM qor_records_" + std::to_string(id) +
              " ORDER BY number",
          [&](sqlite3_stmt* row) {
            StoredRecord record;
            record.record.number = sqlite3_column_int(row, 0);
            record.deleted = sqlite3_column_int(row, 1) != 0;
            record.record.name = textOf(row, 2);
            record.record.value = sqlite3_column_double(row, 3);
            stored.records.push_back(record);
          });
  return stored;
}

}  // namespace qor::test
