#include "host/storage/sqlite/sqlite_statement.h"

namespace qor::host::sqlite {

int Statement::prepare(sqlite3* db, std::string_view sql) {
  finalize();
  // Statements kept for a table's life are prepared as persistent: SQLite
  // then takes their memory from the heap instead of the lookaside slots
  // that short-lived statements share.
  return sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                            &statement_, nullptr);
}

}  // namespace qor::host::sqlite
