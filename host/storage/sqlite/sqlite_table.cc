/*
 * Reads, adds, rewrites and deletes the numbered records of one table and changes its catalog
 * description. The object keeps a copy of the catalog entry, a codec built from its columns, and
 * prepared statements made on first use. Changes run as a body handed to the library's write,
 * which supplies the transaction; new record counts go back to the library through countsChanged.
 * The description setters update the copy only after the write succeeded. Whatever changes column
 * types or lengths must go through columnsChanged, or codec and statements no longer fit the rows.
 */
#include "host/storage/sqlite/sqlite_table.h"

#include <limits>
#include <utility>

#include "host/storage/engine_codes.h"
#include "host/storage/sqlite/row_sql.h"
#include "host/storage/sqlite/sqlite_cursor.h"
#include "host/storage/sqlite/sqlite_handle_locks.h"
#include "host/storage/sqlite/sqlite_library.h"
#include "host/storage/sqlite/sqlite_status.h"

namespace qor::host::sqlite {

namespace {

// Only type, length and the number of columns matter here. A column with a new name, label or
// format still has the same layout, so the codec and statements can stay.
bool sameLayout(const std::vector<ColumnSpec>& a, const std::vector<ColumnSpec>& b) {
  if (a.size() != b.size()) return false;
  for (size_t c = 0; c < a.size(); ++c) {
    if (a[c].type != b[c].type || a[c].length != b[c].length) return false;
  }
  return true;
}

Status badArgument(std::string reason) { return Status::error(kRawBadArgument, std::move(reason)); }

}  // namespace

// The codec is built from entry_, since the parameter has been moved from by then; entry_ must
// therefore stay declared before codec_.
SqliteTable::SqliteTable(std::shared_ptr<SqliteLibrary> library, CatalogEntry entry)
    : library_(std::move(library)), entry_(std::move(entry)), codec_(entry_.spec.columns) {}

SqliteTable::~SqliteTable() = default;

// shared_from_this needs a table already owned by a shared_ptr; on any other it throws.
std::unique_ptr<StorageCursor> SqliteTable::openCursor() {
  return std::make_unique<SqliteCursor>(shared_from_this());
}

// The lock file is shared by the whole library, and the catalog id tells its tables apart.
std::unique_ptr<HandleLocks> SqliteTable::openLocks() {
  return std::make_unique<SqliteHandleLocks>(library_->lockPath(), entry_.id);
}

Status SqliteTable::droppedFailure() const {
  return Status::error(kRawStorageFailed,
                       library_->file() + ": table " + entry_.spec.member + " was dropped");
}

// Holders may keep the object after the table is gone. The flag makes record calls and setters
// answer droppedFailure, and finalizing lets go of the rows table, which SQLite will not drop
// under a running statement.
void SqliteTable::markDropped() {
  dropped_ = true;
  insert_.finalize();
  update_.finalize();
  remove_.finalize();
  read_.finalize();
}

// Call it after entry_ has its new columns, because the codec is built from them. The SQL of the
// insert, update and read statements depends on the columns, so the statements are made again on
// next use; the raised layout_ no longer matches a value saved earlier.
void SqliteTable::columnsChanged() {
  codec_ = RecordCodec(entry_.spec.columns);
  ++layout_;
  insert_.finalize();
  update_.finalize();
  remove_.finalize();
  read_.finalize();
}

void SqliteTable::takeCounts(int32_t physicalCount, int32_t logicalCount) {
  entry_.physicalCount = physicalCount;
  entry_.logicalCount = logicalCount;
}

void SqliteTable::takeEntry(CatalogEntry entry) {
  // Compared before entry_ is overwritten, as the old columns are gone afterwards.
  bool layoutChanged = !sameLayout(entry_.spec.columns, entry.spec.columns);
  entry_ = std::move(entry);
  if (layoutChanged) columnsChanged();
}

// Prepares once and keeps the statement until something finalizes it. makeSql is a plain function
// pointer, so the lambdas passed in cannot capture and take what they need from the table
// argument.
Status SqliteTable::prepared(Statement& statement, std::string (*makeSql)(const SqliteTable& table)) {
  if (statement) return Status();
  int rc = statement.prepare(library_->db(), makeSql(*this));
  return rc == SQLITE_OK ? Status() : library_->failure(rc, "preparing a statement on " + entry_.spec.member);
}

// The statement belongs to the caller: markDropped and columnsChanged do not finalize it.
Status SqliteTable::prepareSelect(std::string_view tail, Statement* statement) const {
  std::string sql = selectRowsSql(entry_.id, codec_.layout().columnCount(), tail);
  int rc = statement->prepare(library_->db(), sql);
  return rc == SQLITE_OK ? Status() : library_->failure(rc, "preparing a read of " + entry_.spec.member);
}

// The statement must stand on a row whose first result is the record number, which the fault
// message quotes.
Status SqliteTable::decode(sqlite3_stmt* statement, uint8_t* image) const {
  std::string fault;
  if (codec_.read(statement, image, &fault)) return Status();
  return fileFault(library_->file(), "table " + entry_.spec.member + ", record " +
                                         std::to_string(sqlite3_column_int64(statement, 0)) +
                                         ": " + fault);
}

Status SqliteTable::readRecord(int32_t number, bool* live, uint8_t* image) {
  if (dropped_) return droppedFailure();
  if (number < 1) return Status::error(kRawNoRecord, "record numbers start at 1");
  // Comes before the statement runs, so that inside a call the record is read from the same
  // snapshot as the call's other reads.
  if (Status status = library_->read(); !status.ok()) return status;
  if (Status status = prepared(read_, [](const SqliteTable& t) {
        return selectRowsSql(t.id(), t.codec().layout().columnCount(), "WHERE number = ?1");
      });
      !status.ok()) {
    return status;
  }
  ResetAtEnd resetAtEnd(read_);
  int rc = sqlite3_bind_int64(read_.get(), 1, number);
  if (rc == SQLITE_OK) rc = sqlite3_step(read_.get());
  // No row means the number was never given out. A deleted record keeps its row and is answered
  // with live false and its image: with 5 records of which number 3 is deleted, 3 is found and 6
  // is not.
  if (rc == SQLITE_DONE) {
    return Status::error(kRawNoRecord, entry_.spec.member + " has no record " + std::to_string(number));
  }
  if (rc != SQLITE_ROW) return library_->failure(rc, "reading " + entry_.spec.member);
  *live = sqlite3_column_int(read_.get(), kDeletedResult) == 0;
  return decode(read_.get(), image);
}

Status SqliteTable::append(const uint8_t* image, int32_t* number) {
  if (dropped_) return droppedFailure();
  return library_->write(false, [&]() -> Status {
    // The count is the file's: the write lock was taken before it was read.
    if (entry_.physicalCount == std::numeric_limits<int32_t>::max()) {
      return Status::error(kRawStorageFull, entry_.spec.member + " holds as many records as a table can");
    }
    if (Status status = prepared(insert_, [](const SqliteTable& t) {
          return insertRowSql(t.id(), t.codec().layout().columnCount());
        });
        !status.ok()) {
      return status;
    }
    ResetAtEnd resetAtEnd(insert_);
    // Numbers follow the physical count, which deleting does not lower, so none is used twice:
    // with 5 records, 2 of them deleted, the new one is 6 and the logical count goes from 3 to 4.
    int32_t next = entry_.physicalCount + 1;
    int rc = codec_.bind(insert_.get(), next, image);
    if (rc == SQLITE_OK) rc = sqlite3_step(insert_.get());
    if (rc != SQLITE_DONE) return library_->failure(rc, "adding a record to " + entry_.spec.member);
    // Changed only once the row is in, and still inside the transaction, so a second append in the
    // same call gets the next number. The number handed out holds only if write answers OK.
    entry_.physicalCount = next;
    entry_.logicalCount += 1;
    library_->countsChanged(entry_.id, entry_.physicalCount, entry_.logicalCount);
    *number = next;
    return Status();
  });
}

Status SqliteTable::rewrite(int32_t number, const uint8_t* image) {
  if (dropped_) return droppedFailure();
  if (number < 1) return Status::error(kRawNoRecord, "record numbers start at 1");
  return library_->write(false, [&]() -> Status {
    // Checked under the write lock, against the file's count.
    if (number > entry_.physicalCount) {
      return Status::error(kRawNoRecord, entry_.spec.member + " has no record " + std::to_string(number));
    }
    if (Status status = prepared(update_, [](const SqliteTable& t) {
          return updateRowSql(t.id(), t.codec().layout().columnCount());
        });
        !status.ok()) {
      return status;
    }
    ResetAtEnd resetAtEnd(update_);
    int rc = codec_.bind(update_.get(), number, image);
    if (rc == SQLITE_OK) rc = sqlite3_step(update_.get());
    if (rc != SQLITE_DONE) {
      return library_->failure(rc, "rewriting record " + std::to_string(number) + " of " + entry_.spec.member);
    }
    // The number is within the physical count, so an update that changed no row is taken to have
    // met a deleted record. A rewrite leaves both counts alone.
    if (sqlite3_changes(library_->db()) == 0) {
      return Status::error(kRawNoRecord, "record " + std::to_string(number) + " of " +
                                             entry_.spec.member + " is deleted");
    }
    return Status();
  });
}

// Marks the record instead of removing its row, so the numbers of the others stay as they are.
// With counts 5 and 5, deleting record 2 gives 5 physical and 4 logical.
Status SqliteTable::remove(int32_t number) {
  if (dropped_) return droppedFailure();
  if (number < 1) return Status::error(kRawNoRecord, "record numbers start at 1");
  return library_->write(false, [&]() -> Status {
    if (number > entry_.physicalCount) {
      return Status::error(kRawNoRecord, entry_.spec.member + " has no record " + std::to_string(number));
    }
    if (Status status = prepared(remove_, [](const SqliteTable& t) {
          return "UPDATE " + rowsTable(t.id()) + " SET deleted = 1 WHERE number = ?1 AND deleted = 0";
        });
        !status.ok()) {
      return status;
    }
    ResetAtEnd resetAtEnd(remove_);
    int rc = sqlite3_bind_int64(remove_.get(), 1, number);
    if (rc == SQLITE_OK) rc = sqlite3_step(remove_.get());
    if (rc != SQLITE_DONE) {
      return library_->failure(rc, "deleting record " + std::to_string(number) + " of " + entry_.spec.member);
    }
    // The deleted = 0 condition makes a second delete match nothing, so the logical count drops
    // once per record.
    if (sqlite3_changes(library_->db()) == 0) {
      return Status::error(kRawNoRecord, "record " + std::to_string(number) + " of " +
                                             entry_.spec.member + " is already deleted");
    }
    entry_.logicalCount -= 1;
    library_->countsChanged(entry_.id, entry_.physicalCount, entry_.logicalCount);
    return Status();
  });
}

Status SqliteTable::setLabel(const std::string& label) {
  if (dropped_) return droppedFailure();
  if (label.size() > kMaxTableLabel) {
    return badArgument("a table label holds at most " + std::to_string(kMaxTableLabel) + " characters");
  }
  Status status = library_->write(false, [&] { return library_->catalog().setLabel(entry_.id, label); });
  // The copy follows the catalog only on success, so a failed write leaves the old label and
  // revision showing.
  if (status.ok()) {
    entry_.spec.label = label;
    ++entry_.revision;
  }
  return status;
}

Status SqliteTable::setType(const std::string& type) {
  if (dropped_) return droppedFailure();
  // An empty type passes; the upper limit is checked before any transaction is opened.
  if (type.size() > 8) return badArgument("a table type holds at most 8 characters");
  Status status = library_->write(false, [&] { return library_->catalog().setType(entry_.id, type); });
  if (status.ok()) {
    entry_.spec.type = type;
    ++entry_.revision;
  }
  return status;
}

Status SqliteTable::setDateModified(double seconds) {
  if (dropped_) return droppedFailure();
  Status status = library_->write(
      false, [&] { return library_->catalog().setDateModified(entry_.id, seconds); });
  if (status.ok()) {
    entry_.spec.dateModified = seconds;
    ++entry_.revision;
  }
  return status;
}

Status SqliteTable::setColumn(int32_t column, const ColumnSpec& spec) {
  if (dropped_) return droppedFailure();
  // Works on a copy, so that a refused or failed change leaves the cached columns as they were.
  std::vector<ColumnSpec> columns = entry_.spec.columns;
  if (column < 1 || column > static_cast<int32_t>(columns.size())) {
    return badArgument(entry_.spec.member + " has no column " + std::to_string(column));
  }
  // Columns are numbered from 1: column 3 is columns[2]. Type and length of the given spec are not
  // taken over, so the stored rows still fit and neither codec nor statements need remaking.
  ColumnSpec& updated = columns[static_cast<size_t>(column - 1)];
  updated.name = spec.name;
  updated.label = spec.label;
  updated.format = spec.format;
  updated.formatWidth = spec.formatWidth;
  updated.formatDecimals = spec.formatDecimals;
  updated.informat = spec.informat;
  updated.informatWidth = spec.informatWidth;
  updated.informatDecimals = spec.informatDecimals;
  TableSpec changed = entry_.spec;
  changed.columns = columns;
  if (std::string fault = tableFault(changed); !fault.empty()) return badArgument(fault);
  if (spec.name.find('\0') != std::string::npos) return badArgument("a column name holds a NUL");
  // Asks for a savepoint because several statements run: if the view cannot be made again, the
  // catalog changes and the dropped view are undone with it.
  Status status = library_->write(true, [&]() -> Status {
    Catalog& catalog = library_->catalog();
    if (Status s = catalog.setColumn(entry_.id, column, updated); !s.ok()) return s;
    if (Status s = catalog.bumpRevision(entry_.id); !s.ok()) return s;
    // The view shows the column under its new name.
    if (viewNameReserved(entry_.spec.member)) return Status();
    std::string drop = dropViewSql(entry_.spec.member);
    std::string create = createViewSql(entry_.spec.member, entry_.id, columns);
    int rc = sqlite3_exec(library_->db(), drop.c_str(), nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_exec(library_->db(), create.c_str(), nullptr, nullptr, nullptr);
    return rc == SQLITE_OK ? Status() : library_->failure(rc, "making the view " + entry_.spec.member);
  });
  if (status.ok()) {
    // Moved only after the write, since its body uses both columns and the reference into it.
    entry_.spec.columns = std::move(columns);
    ++entry_.revision;
  }
  return status;
}

Status SqliteTable::setColumns(const std::vector<ColumnSpec>& columns) {
  if (dropped_) return droppedFailure();
  // The physical count includes deleted records, so a table with 2 records, both deleted, is
  // refused as well.
  if (!entry_.spec.columns.empty() || entry_.physicalCount != 0) {
    return badArgument(entry_.spec.member + " already has columns or records");
  }
  TableSpec changed = entry_.spec;
  changed.columns = columns;
  if (std::string fault = tableFault(changed); !fault.empty()) return badArgument(fault);
  for (const ColumnSpec& column : columns) {
    if (column.name.find('\0') != std::string::npos) return badArgument("a column name holds a NUL");
  }
  // Passing -1 reads the connection's limit without changing it. Three columns are held back from
  // the table's own: a limit of 2000 allows 1997.
  int columnLimit = sqlite3_limit(library_->db(), SQLITE_LIMIT_COLUMN, -1) - 3;
  if (static_cast<int64_t>(columns.size()) > columnLimit) {
    return badArgument(library_->file() + ": a table here holds at most " + std::to_string(columnLimit) +
                       " columns");
  }
  Status status = library_->write(true, [&]() -> Status {
    Catalog& catalog = library_->catalog();
    if (Status s = catalog.removeColumns(entry_.id); !s.ok()) return s;
    if (Status s = catalog.insertColumns(entry_.id, columns); !s.ok()) return s;
    if (Status s = catalog.bumpRevision(entry_.id); !s.ok()) return s;
    // Statements on the old rows table would keep it from being dropped.
    insert_.finalize();
    update_.finalize();
    remove_.finalize();
    read_.finalize();
    // One exec runs these in order and stops at the first failure, and the savepoint then brings
    // back the old rows table, view and catalog columns. The statements finalized above are simply
    // prepared again when needed.
    std::string sql = "DROP TABLE " + rowsTable(entry_.id) + "; " + createRowsSql(entry_.id, columns) + ";";
    if (!viewNameReserved(entry_.spec.member)) {
      sql += dropViewSql(entry_.spec.member) + "; " + createViewSql(entry_.spec.member, entry_.id, columns);
    }
    int rc = sqlite3_exec(library_->db(), sql.c_str(), nullptr, nullptr, nullptr);
    return rc == SQLITE_OK ? Status() : library_->failure(rc, "giving " + entry_.spec.member + " its columns");
  });
  if (status.ok()) {
    entry_.spec.columns = columns;
    ++entry_.revision;
    // Must follow the assignment to entry_, from which the new codec is built.
    columnsChanged();
  }
  return status;
}

}  // namespace qor::host::sqlite
