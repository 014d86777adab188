#include "host/storage/sqlite/sqlite_library.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <utility>

#include "host/storage/engine_codes.h"
#include "host/storage/sqlite/row_sql.h"
#include "host/storage/sqlite/sqlite_cursor.h"
#include "host/storage/sqlite/sqlite_status.h"
#include "host/storage/sqlite/sqlite_table.h"

namespace qor::host::sqlite {

namespace {

// When a table is made, for list(): the system clock in nanoseconds, moved on
// by one where two tables are made within the clock's resolution.
int64_t madeNow() {
  static std::atomic<int64_t> last{0};
  int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  int64_t before = last.load();
  int64_t made;
  do {
    made = std::max(now, before + 1);
  } while (!last.compare_exchange_weak(before, made));
  return made;
}

// A stamp from the system's random source, other than 0, than `other` (the
// stamp of the table the new one replaces) and than every stamp in the file.
Status drawStamp(Catalog& catalog, uint32_t other, uint32_t* stamp) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = static_cast<uint32_t>(random());
    if (candidate == 0 || candidate == other) continue;
    bool taken = false;
    if (Status status = catalog.stampTaken(candidate, &taken); !status.ok()) return status;
    if (!taken) {
      *stamp = candidate;
      return Status();
    }
  }
  return Status::error(kRawStorageFailed, "no free table stamp");
}

}  // namespace

SqliteLibrary::SqliteLibrary(std::string name, std::string file, sqlite3* db,
                             std::unique_ptr<WorkDirectory> work)
    : work_(std::move(work)),
      name_(std::move(name)),
      file_(std::move(file)),
      db_(db),
      catalog_(db, file_, name_) {}

SqliteLibrary::~SqliteLibrary() {
  // Whatever a caller left uncommitted is rolled back by the close; the
  // statements still held (the catalog's, below) close it when they go.
  sqlite3_close_v2(db_);
}

Status SqliteLibrary::open(const std::string& name, const std::string& path,
                           const LibrarySettings& settings, bool create,
                           std::unique_ptr<WorkDirectory> work,
                           std::shared_ptr<SqliteLibrary>* library) {
  sqlite3* db = nullptr;
  // One thread at a time uses a connection (the engine serves one call at a
  // time), so SQLite's own connection mutex is left out.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    Status status = sqliteFailure(db, rc, path, "opening the library file");
    sqlite3_close_v2(db);
    return status;
  }
  bool temporary = work != nullptr;
  std::shared_ptr<SqliteLibrary> opened(new SqliteLibrary(name, path, db, std::move(work)));
  if (Status status = opened->configure(settings, temporary); !status.ok()) return status;
  *library = std::move(opened);
  return Status();
}

Status SqliteLibrary::configure(const LibrarySettings& settings, bool temporary) {
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, settings.busyTimeoutMilliseconds);
  // WAL: readers never wait for a writer and see only committed calls;
  // a writer waits its turn. With WAL, synchronous=NORMAL is safe against a
  // process that dies at any moment (a commit is in the WAL before COMMIT
  // returns); only a power failure or a crash of the system may take back
  // the last commits, never half of one. FULL syncs at every commit too.
  // WORK dies with the process anyway: it never syncs.
  const char* synchronous = temporary            ? "PRAGMA synchronous = OFF"
                            : settings.fullSync ? "PRAGMA synchronous = FULL"
                                                : "PRAGMA synchronous = NORMAL";
  if (Status status = execute("PRAGMA journal_mode = WAL", "turning on WAL"); !status.ok()) {
    return status;
  }
  if (Status status = execute(synchronous, "setting synchronous"); !status.ok()) return status;
  std::string cache = "PRAGMA cache_size = -" + std::to_string(settings.cacheKilobytes);
  if (Status status = execute(cache.c_str(), "setting the cache size"); !status.ok()) return status;
  if (Status status = catalog_.prepareSchema(); !status.ok()) return status;
  int rc = dataVersion_.prepare(db_, "PRAGMA data_version");
  if (rc != SQLITE_OK) return failure(rc, "preparing PRAGMA data_version");
  return refresh(true);
}

Status SqliteLibrary::failure(int resultCode, std::string_view doing) const {
  return sqliteFailure(db_, resultCode, file_, doing);
}

Status SqliteLibrary::execute(const char* sql, std::string_view doing) {
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  return rc == SQLITE_OK ? Status() : failure(rc, doing);
}

void SqliteLibrary::removeCursor(SqliteCursor* cursor) {
  auto at = std::find(cursors_.begin(), cursors_.end(), cursor);
  if (at != cursors_.end()) {
    *at = cursors_.back();
    cursors_.pop_back();
  }
}

void SqliteLibrary::resetCursors() {
  for (SqliteCursor* cursor : cursors_) cursor->reset();
}

Status SqliteLibrary::refresh(bool force) {
  // The write lock is this connection's: nothing changes the file under it,
  // and the cache holds counts the catalog gets only at the commit.
  if (writing_) return Status();
  int rc = sqlite3_step(dataVersion_.get());
  int64_t version = sqlite3_column_int64(dataVersion_.get(), 0);
  dataVersion_.reset();
  if (rc != SQLITE_ROW) return failure(rc, "reading PRAGMA data_version");
  if (!force && version == seenDataVersion_) return Status();

  std::vector<CatalogCounts> counts;
  if (Status status = catalog_.readCounts(&counts); !status.ok()) return status;
  std::map<int64_t, const CatalogCounts*> byId;
  for (const CatalogCounts& row : counts) byId[row.id] = &row;
  for (auto it = tables_.begin(); it != tables_.end();) {
    std::shared_ptr<SqliteTable> table = it->second.lock();
    auto row = byId.find(it->first);
    if (table == nullptr || row == byId.end()) {
      // Dropped by another connection (or by a rollback of this one's create).
      if (table != nullptr) table->markDropped();
      it = tables_.erase(it);
      continue;
    }
    if (row->second->revision != table->revision()) {
      CatalogEntry entry;
      bool found = false;
      if (Status status = catalog_.read(it->first, &entry, &found); !status.ok()) return status;
      if (found) table->takeEntry(std::move(entry));
    } else {
      table->takeCounts(row->second->physicalCount, row->second->logicalCount);
    }
    ++it;
  }
  seenDataVersion_ = version;
  return Status();
}

Status SqliteLibrary::write(bool savepoint, const std::function<Status()>& body) {
  // A call whose earlier writes were rolled back writes nothing more: the
  // rest of it alone would be half a call.
  if (inCall_ && !lostCall_.ok()) {
    return Status::error(lostCall_.code(), "an earlier write of this call failed: " + lostCall_.reason());
  }
  // A stepping statement holds a read snapshot: it could neither see this
  // write nor let the write lock be taken on a newer file.
  resetCursors();
  if (!writing_) {
    // A read snapshot cannot become a write: the write lock is taken on the
    // newest file, and the catalog read again.
    endRead();
    if (Status status = execute("BEGIN IMMEDIATE", "starting a write"); !status.ok()) {
      return status;
    }
    if (Status status = refresh(false); !status.ok()) {
      execute("ROLLBACK", "rolling back");
      return status;
    }
    writing_ = true;
    writesInTransaction_ = 0;
  }
  Status status;
  bool inSavepoint = false;
  if (savepoint) {
    status = execute("SAVEPOINT qor_change", "starting a change");
    inSavepoint = status.ok();
  }
  if (status.ok()) status = body();
  if (inSavepoint && sqlite3_get_autocommit(db_) == 0) {
    // A change that cannot be undone alone takes the whole transaction with
    // it: never half of a change.
    if (!status.ok() && !execute("ROLLBACK TO qor_change", "undoing a change").ok()) {
      execute("ROLLBACK", "rolling back");
    }
    if (sqlite3_get_autocommit(db_) == 0) execute("RELEASE qor_change", "ending a change");
  }
  if (!status.ok() && sqlite3_get_autocommit(db_) != 0) {
    // SQLite gave up the whole transaction (it may, on a full disk, an I/O
    // error or no memory): the call's earlier writes are gone too.
    bool lostEarlierWrites = inCall_ && writesInTransaction_ > 0;
    rollback();
    if (!lostEarlierWrites) return status;
    lostCall_ = Status::error(status.code(), status.reason() + "; the call's earlier writes to " +
                                                 file_ + " were rolled back");
    return lostCall_;
  }
  if (status.ok()) ++writesInTransaction_;
  if (inCall_) return status;
  if (!status.ok()) {
    // Nothing of the failed write reached the cache, which matched the file
    // before it: no need to read the catalog again.
    execute("ROLLBACK", "rolling back");
    writing_ = false;
    pendingCounts_.clear();
    return status;
  }
  return commit();
}

void SqliteLibrary::countsChanged(int64_t id, int32_t physicalCount, int32_t logicalCount) {
  pendingCounts_[id] = {physicalCount, logicalCount};
}

Status SqliteLibrary::commit() {
  if (!writing_) return Status();
  Status status;
  for (const auto& [id, counts] : pendingCounts_) {
    status = catalog_.setCounts(id, counts.first, counts.second);
    if (!status.ok()) break;
  }
  if (status.ok()) status = execute("COMMIT", "committing");
  if (!status.ok()) {
    Status rolledBack = rollback();
    if (!rolledBack.ok()) {
      return Status::error(status.code(), status.reason() + "; then " + rolledBack.reason());
    }
    return status;
  }
  writing_ = false;
  pendingCounts_.clear();
  return Status();
}

Status SqliteLibrary::rollback() {
  if (sqlite3_get_autocommit(db_) == 0) execute("ROLLBACK", "rolling back");
  writing_ = false;
  pendingCounts_.clear();
  return refresh(true);
}

Status SqliteLibrary::read() {
  if (!inCall_ || reading_ || writing_) return Status();
  if (Status status = execute("BEGIN", "starting a read"); !status.ok()) return status;
  reading_ = true;
  return Status();
}

void SqliteLibrary::endRead() {
  if (!reading_) return;
  // Nothing was written: a COMMIT only ends the snapshot, and a ROLLBACK
  // does the same should the COMMIT fail.
  if (!execute("COMMIT", "ending a read").ok() && sqlite3_get_autocommit(db_) == 0) {
    execute("ROLLBACK", "ending a read");
  }
  reading_ = false;
}

Status SqliteLibrary::endCall() {
  resetCursors();
  endRead();
  Status lost = std::exchange(lostCall_, Status());
  if (!lost.ok()) return lost;
  return commit();
}

void SqliteLibrary::abandonCall() {
  resetCursors();
  endRead();
  if (writing_) rollback();
  lostCall_ = Status();
  inCall_ = false;
}

std::shared_ptr<SqliteTable> SqliteLibrary::tableFor(CatalogEntry entry) {
  auto cached = tables_.find(entry.id);
  if (cached != tables_.end()) {
    if (std::shared_ptr<SqliteTable> table = cached->second.lock()) {
      // Within a write the cache is newer than the catalog; outside one the
      // catalog was just read.
      if (!writing_) table->takeEntry(std::move(entry));
      return table;
    }
  }
  auto pending = pendingCounts_.find(entry.id);
  if (pending != pendingCounts_.end()) {
    entry.physicalCount = pending->second.first;
    entry.logicalCount = pending->second.second;
  }
  int64_t id = entry.id;
  auto table = std::make_shared<SqliteTable>(shared_from_this(), std::move(entry));
  tables_[id] = table;
  return table;
}

void SqliteLibrary::forget(int64_t id) {
  auto cached = tables_.find(id);
  if (cached == tables_.end()) return;
  if (std::shared_ptr<SqliteTable> table = cached->second.lock()) table->markDropped();
  tables_.erase(cached);
  pendingCounts_.erase(id);
}

Status SqliteLibrary::find(std::string_view member, std::shared_ptr<SqliteTable>* table) {
  table->reset();
  if (Status status = read(); !status.ok()) return status;
  int64_t id = 0;
  if (Status status = catalog_.findMember(member, &id); !status.ok() || id == 0) return status;
  CatalogEntry entry;
  bool found = false;
  if (Status status = catalog_.read(id, &entry, &found); !status.ok() || !found) return status;
  *table = tableFor(std::move(entry));
  return Status();
}

Status SqliteLibrary::dropObjects(const CatalogEntry& entry) {
  if (!viewNameReserved(entry.spec.member)) {
    std::string sql = dropViewSql(entry.spec.member);
    if (Status status = execute(sql.c_str(), "dropping the view of " + entry.spec.member);
        !status.ok()) {
      return status;
    }
  }
  std::string sql = "DROP TABLE IF EXISTS " + rowsTable(entry.id);
  if (Status status = execute(sql.c_str(), "dropping the records of " + entry.spec.member);
      !status.ok()) {
    return status;
  }
  return catalog_.remove(entry.id);
}

Status SqliteLibrary::create(const TableSpec& spec, std::shared_ptr<SqliteTable>* table) {
  // The rows table holds number, deleted and exact besides the columns.
  int columnLimit = sqlite3_limit(db_, SQLITE_LIMIT_COLUMN, -1) - 3;
  if (static_cast<int64_t>(spec.columns.size()) > columnLimit) {
    return Status::error(kRawBadArgument, file_ + ": a table here holds at most " +
                                              std::to_string(columnLimit) + " columns");
  }
  CatalogEntry made;
  made.spec = spec;
  made.spec.library = name_;
  made.revision = 1;
  made.made = madeNow();
  int64_t replaced = 0;
  Status status = write(true, [&]() -> Status {
    uint32_t otherStamp = 0;
    if (Status s = catalog_.findMember(spec.member, &replaced); !s.ok()) return s;
    if (replaced != 0) {
      CatalogEntry old;
      bool found = false;
      if (Status s = catalog_.read(replaced, &old, &found); !s.ok()) return s;
      if (found) {
        otherStamp = old.stamp;
        if (Status s = dropObjects(old); !s.ok()) return s;
      }
    }
    if (Status s = drawStamp(catalog_, otherStamp, &made.stamp); !s.ok()) return s;
    if (Status s = catalog_.insert(spec, made.stamp, made.made, &made.id); !s.ok()) return s;
    if (Status s = catalog_.insertColumns(made.id, spec.columns); !s.ok()) return s;
    std::string rows = createRowsSql(made.id, spec.columns);
    if (Status s = execute(rows.c_str(), "making the records of " + spec.member); !s.ok()) return s;
    std::string view = createViewSql(spec.member, made.id, spec.columns);
    if (!view.empty()) {
      if (Status s = execute(view.c_str(), "making the view " + spec.member); !s.ok()) return s;
    }
    return Status();
  });
  if (!status.ok()) return status;
  if (replaced != 0) forget(replaced);
  *table = tableFor(std::move(made));
  return Status();
}

Status SqliteLibrary::drop(std::string_view member) {
  int64_t id = 0;
  if (Status status = catalog_.findMember(member, &id); !status.ok() || id == 0) return status;
  Status status = write(true, [&]() -> Status {
    // Looked up again under the write lock: another connection may have
    // dropped it since.
    if (Status s = catalog_.findMember(member, &id); !s.ok() || id == 0) return s;
    CatalogEntry entry;
    bool found = false;
    if (Status s = catalog_.read(id, &entry, &found); !s.ok() || !found) return s;
    return dropObjects(entry);
  });
  if (status.ok() && id != 0) forget(id);
  return status;
}

}  // namespace qor::host::sqlite
