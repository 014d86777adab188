#include "host/storage/sqlite/sqlite_status.h"

#include <cerrno>

#include "host/storage/engine_codes.h"

namespace qor::host::sqlite {

namespace {

bool meansFull(int systemError) {
#ifdef EDQUOT
  if (systemError == EDQUOT) return true;
#endif
  return systemError == ENOSPC || systemError == EFBIG;
}

// The operating system's error behind an I/O error. SQLite keeps the one of
// the connection's last failure only for some paths (a failed commit leaves
// 0 there), so the database's and the WAL's files are asked too: each keeps
// the error of its own last failed call.
int systemErrorOf(sqlite3* db) {
  int connection = sqlite3_system_errno(db);
  if (meansFull(connection)) return connection;
  int database = 0;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_LAST_ERRNO, &database) == SQLITE_OK &&
      meansFull(database)) {
    return database;
  }
  sqlite3_file* journal = nullptr;
  int wal = 0;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &journal) == SQLITE_OK &&
      journal != nullptr && journal->pMethods != nullptr &&
      journal->pMethods->xFileControl(journal, SQLITE_FCNTL_LAST_ERRNO, &wal) == SQLITE_OK &&
      meansFull(wal)) {
    return wal;
  }
  return connection != 0 ? connection : database != 0 ? database : wal;
}

}  // namespace

int32_t engineCode(int resultCode, int systemError) {
  if (resultCode == SQLITE_IOERR_NOMEM) return kRawNoStorage;
  switch (resultCode & 0xFF) {
    case SQLITE_FULL:
      return kRawStorageFull;
    case SQLITE_NOMEM:
      return kRawNoStorage;
    case SQLITE_READONLY:
      return kRawStorageReadOnly;
    case SQLITE_IOERR:
      // A write past a file size limit (EFBIG) or a quota (EDQUOT) reaches
      // SQLite as a write error, not as SQLITE_FULL.
      return meansFull(systemError) ? kRawStorageFull : kRawStorageFailed;
    default:
      return kRawStorageFailed;
  }
}

Status sqliteFailure(sqlite3* db, int resultCode, const std::string& file, std::string_view doing) {
  const char* message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(resultCode);
  std::string reason = file + ": " + std::string(doing) + ": " + message;
  // Read before anything else runs on the connection.
  int systemError = db != nullptr && (resultCode & 0xFF) == SQLITE_IOERR ? systemErrorOf(db) : 0;
  if (systemError != 0) {
    reason += " (system error " + std::to_string(systemError) + ")";
  }
  return Status::error(engineCode(resultCode, systemError), reason);
}

Status fileFault(const std::string& file, std::string_view fault) {
  return Status::error(kRawStorageFailed, file + ": " + std::string(fault));
}

}  // namespace qor::host::sqlite
