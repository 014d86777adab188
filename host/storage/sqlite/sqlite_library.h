#pragma once
// One library: one database file and this storage's connection to it, the
// catalog, the tables made from it that are still held, and the connection's
// transaction.
//
// Transactions: the first read of a call opens a read transaction; the
// first write of a call opens BEGIN IMMEDIATE instead (the file's write lock,
// waited for up to the busy timeout), endCall commits it; a write outside a
// call commits at once. Counts the writes change are kept here
// and written to the catalog at the commit. Other connections' commits are
// picked up at beginCall, and again when a write transaction opens: the
// write lock sees the newest file, and record numbers come from its counts.
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/storage/sqlite/sqlite_catalog.h"
#include "host/storage/sqlite/sqlite_statement.h"
#include "host/storage/sqlite/work_directory.h"
#include "host/storage/status.h"
#include "host/storage/table_definition.h"

namespace qor::host::sqlite {

class SqliteCursor;
class SqliteTable;

struct LibrarySettings {
  int busyTimeoutMilliseconds = 5000;
  bool fullSync = false;  // synchronous=FULL instead of NORMAL
  int cacheKilobytes = 32 * 1024;
};

class SqliteLibrary : public std::enable_shared_from_this<SqliteLibrary> {
 public:
  // Opens the library `name` (upper case) in the file at `path`, making the
  // file when `create`. WORK passes the directory its file lives in, which
  // goes when the library closes.
  static Status open(const std::string& name, const std::string& path, const LibrarySettings& settings,
                     bool create, std::unique_ptr<WorkDirectory> work,
                     std::shared_ptr<SqliteLibrary>* library);
  SqliteLibrary(const SqliteLibrary&) = delete;
  SqliteLibrary& operator=(const SqliteLibrary&) = delete;
  ~SqliteLibrary();

  const std::string& name() const { return name_; }
  const std::string& file() const { return file_; }
  std::string lockPath() const { return file_ + ".locks"; }
  sqlite3* db() const { return db_; }
  Catalog& catalog() { return catalog_; }
  Status failure(int resultCode, std::string_view doing) const;

  // Call brackets, as the storage passes them on.
  void setInCall(bool inCall) { inCall_ = inCall; }
  bool inCall() const { return inCall_; }
  // Picks up other connections' commits.
  Status beginCall() { return refresh(false); }
  // Commits the call's writes, if any, or says why they were lost; nothing
  // stays open after it.
  Status endCall();
  // Rolls back the call's writes: the storage goes in the middle of a call.
  void abandonCall();

  // Before a read in a call: one read transaction from the call's first
  // read to its first write or its end, so that the call reads one snapshot
  // and its reads do not take and give up the file's locks one by one.
  Status read();

  // Runs `body`, which writes, in the write transaction (opening it first),
  // inside a savepoint when it runs more than one statement so that a
  // failure undoes all of it and nothing else; outside a call, commits.
  Status write(bool savepoint, const std::function<Status()>& body);
  // A table's counts after a write: written to the catalog at the commit.
  void countsChanged(int64_t id, int32_t physicalCount, int32_t logicalCount);

  // Tables, by member name without case.
  Status find(std::string_view member, std::shared_ptr<SqliteTable>* table);
  Status create(const TableSpec& spec, std::shared_ptr<SqliteTable>* table);
  Status drop(std::string_view member);
  Status members(std::vector<CatalogMember>* members) { return catalog_.readMembers(members); }

  // Cursors, which must give up their stepping statements at every write and
  // at the end of a call.
  void addCursor(SqliteCursor* cursor) { cursors_.push_back(cursor); }
  void removeCursor(SqliteCursor* cursor);
  void resetCursors();

 private:
  SqliteLibrary(std::string name, std::string file, sqlite3* db, std::unique_ptr<WorkDirectory> work);
  Status configure(const LibrarySettings& settings, bool temporary);
  Status execute(const char* sql, std::string_view doing);
  // Brings the cached tables up to the file when another connection has
  // committed since the last look (always when `force`).
  Status refresh(bool force);
  Status commit();
  // Ends the call's read transaction, if one is open.
  void endRead();
  // Rolls back the open transaction and brings the cache back to the file.
  Status rollback();
  // The table object of a catalog entry: the one still held, or a new one.
  std::shared_ptr<SqliteTable> tableFor(CatalogEntry entry);
  // Inside a write: the table's rows, view and catalog entry go.
  Status dropObjects(const CatalogEntry& entry);
  void forget(int64_t id);

  // Declared first, destroyed last: the directory goes after the connection.
  std::unique_ptr<WorkDirectory> work_;
  std::string name_;
  std::string file_;
  sqlite3* db_;
  Catalog catalog_;
  Statement dataVersion_;
  int64_t seenDataVersion_ = -1;
  bool inCall_ = false;
  bool reading_ = false;
  bool writing_ = false;
  int64_t writesInTransaction_ = 0;
  // Why the call's transaction was lost, until its endCall reports it.
  Status lostCall_;
  std::map<int64_t, std::weak_ptr<SqliteTable>> tables_;
  std::map<int64_t, std::pair<int32_t, int32_t>> pendingCounts_;
  std::vector<SqliteCursor*> cursors_;
};

}  // namespace qor::host::sqlite
