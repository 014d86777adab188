/*
 * Keeps the descriptions of a library's tables and columns in two SQL tables of a SQLite file, and
 * turns them into specs and back. prepareSchema has to succeed first, because the other operations
 * rely on the tables it makes. Lookups and count updates that keep their prepared statement reset
 * it after use; the rest prepare one for the call. Only prepareSchema opens a transaction, so a
 * change made of several calls, such as insert followed by insertColumns, is atomic only inside a
 * transaction of the caller's. SQLite's errors are reported through failure, and contents that
 * make no valid entry through fileFault.
 */
#include "host/storage/sqlite/sqlite_catalog.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <utility>

#include "host/storage/sqlite/latin1_text.h"
#include "host/storage/sqlite/record_codec.h"
#include "host/storage/sqlite/sqlite_status.h"

namespace qor::host::sqlite {

namespace {

// "qory": marks a file as a library of this storage.
constexpr int kApplicationId = 0x716F7279;

// Version 1: the catalog's two tables. The member's uniqueness without case
// is the column's: NOCASE folds ASCII letters only, as sameName does.
constexpr const char* kSchemaVersion1 =
    "CREATE TABLE qor_tables ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " member TEXT NOT NULL COLLATE NOCASE UNIQUE,"
    " label TEXT NOT NULL,"
    " type TEXT NOT NULL,"
    " compression TEXT NOT NULL,"
    " date_created REAL, date_created_exact BLOB,"
    " date_modified REAL, date_modified_exact BLOB,"
    " bookmark_length INTEGER NOT NULL,"
    " indexed INTEGER NOT NULL,"
    " offset_addressable INTEGER NOT NULL,"
    " logical_count_known INTEGER NOT NULL,"
    " stamp INTEGER NOT NULL,"
    " physical_count INTEGER NOT NULL,"
    " logical_count INTEGER NOT NULL,"
    " revision INTEGER NOT NULL,"
    " made INTEGER NOT NULL);"
    "CREATE TABLE qor_columns ("
    " table_id INTEGER NOT NULL,"
    " number INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " type INTEGER NOT NULL,"
    " length INTEGER NOT NULL,"
    " label TEXT NOT NULL,"
    " format TEXT NOT NULL, format_width INTEGER NOT NULL, format_decimals INTEGER NOT NULL,"
    " informat TEXT NOT NULL, informat_width INTEGER NOT NULL, informat_decimals INTEGER NOT NULL,"
    " sort_indicator INTEGER NOT NULL,"
    " hidden INTEGER NOT NULL,"
    " PRIMARY KEY (table_id, number)) WITHOUT ROWID;";

// Catalog::read takes these results by position, from 0 for id to 17 for made. A column put in the
// middle shifts every index after it.
constexpr const char* kEntryColumns =
    "SELECT id, member, label, type, compression, date_created, date_created_exact,"
    " date_modified, date_modified_exact, bookmark_length, indexed, offset_addressable,"
    " logical_count_known, stamp, physical_count, logical_count, revision, made"
    " FROM qor_tables WHERE id = ?1";

// SQLITE_TRANSIENT makes SQLite copy the bytes at once; the UTF-8 string is gone when this
// function returns, before the statement runs.
int bindText(sqlite3_stmt* statement, int index, std::string_view latin1) {
  std::string utf8 = toUtf8(latin1);
  return sqlite3_bind_text(statement, index, utf8.data(), static_cast<int>(utf8.size()),
                           SQLITE_TRANSIENT);
}

// The text is asked for before its size, so that the size is that of the UTF-8 form just produced.
// NULL reads as an empty text. False, with the reason in fault, when toLatin1 refuses the text.
bool columnText(sqlite3_stmt* statement, int index, std::string* out, std::string* fault) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
  auto size = static_cast<size_t>(sqlite3_column_bytes(statement, index));
  return toLatin1(std::string_view(text != nullptr ? text : "", size), out, fault);
}

// A double as REAL, with its 8 bytes beside it when a REAL cannot hold them.
int bindExact(sqlite3_stmt* statement, int realIndex, int exactIndex, double value) {
  // The exact column is set to NULL even here. An update may replace a value that had its 8 bytes
  // stored, and columnExact would prefer those old bytes to the new REAL.
  if (realKeeps(value)) {
    int rc = sqlite3_bind_double(statement, realIndex, value);
    return rc == SQLITE_OK ? sqlite3_bind_null(statement, exactIndex) : rc;
  }
  // The REAL column gets the nearest thing it can show, NULL for a NaN and 0 for -0.0, while the
  // blob carries the real bits.
  int rc = std::isnan(value) ? sqlite3_bind_null(statement, realIndex)
                             : sqlite3_bind_double(statement, realIndex, 0.0);
  return rc == SQLITE_OK ? sqlite3_bind_blob(statement, exactIndex, &value, sizeof value,
                                             SQLITE_TRANSIENT)
                         : rc;
}

// The 8 bytes win over the REAL when they are there. A date of -0.0 is stored as 0.0 plus its
// bytes and comes back with its sign; for an ordinary value the exact column is NULL, has size 0,
// and the REAL stands.
double columnExact(sqlite3_stmt* statement, int realIndex, int exactIndex) {
  double value = sqlite3_column_double(statement, realIndex);
  if (sqlite3_column_bytes(statement, exactIndex) == sizeof value) {
    std::memcpy(&value, sqlite3_column_blob(statement, exactIndex), sizeof value);
  }
  return value;
}

int32_t columnInt32(sqlite3_stmt* statement, int index) {
  return static_cast<int32_t>(sqlite3_column_int64(statement, index));
}

}  // namespace

Catalog::Catalog(sqlite3* db, std::string file, std::string library)
    : db_(db), file_(std::move(file)), library_(std::move(library)) {}

Status Catalog::failure(int resultCode, std::string_view doing) const {
  return sqliteFailure(db_, resultCode, file_, doing);
}

namespace {

// Prepares, binds and runs a statement that returns no rows.
Status runOnce(const Catalog& catalog, sqlite3* db, std::string_view sql, std::string_view doing,
               const std::function<int(sqlite3_stmt*)>& bind) {
  // Each stage runs only while rc is SQLITE_OK, so the first error is the one reported. A
  // statement that matches no row also ends in SQLITE_DONE: an update or delete of an unknown id
  // returns OK.
  Statement statement;
  int rc = statement.prepare(db, sql);
  if (rc == SQLITE_OK && bind) rc = bind(statement.get());
  if (rc == SQLITE_OK) rc = sqlite3_step(statement.get());
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) return catalog.failure(rc, doing);
  return Status();
}

}  // namespace

// One statement reads both numbers, so they belong to the same state of the file even while
// another process is writing it. A new file has 0 for both.
Status Catalog::readVersion(int* version, int* applicationId) {
  Statement statement;
  int rc = statement.prepare(db_, "SELECT user_version, application_id"
                                  " FROM pragma_user_version, pragma_application_id");
  if (rc == SQLITE_OK) rc = sqlite3_step(statement.get());
  if (rc != SQLITE_ROW) return failure(rc, "reading the catalog's version");
  *version = sqlite3_column_int(statement.get(), 0);
  *applicationId = sqlite3_column_int(statement.get(), 1);
  return Status();
}

// Checks the version first without a write lock, so that opening a finished library writes
// nothing. Otherwise it takes the write lock, checks again and migrates, and everything is
// committed together or rolled back.
Status Catalog::prepareSchema() {
  int version = 0;
  int applicationId = 0;
  if (Status status = readVersion(&version, &applicationId); !status.ok()) return status;
  if (version == kSchemaVersion && applicationId == kApplicationId) return Status();
  // A newer catalog may hold things this code does not know, so it is refused before anything is
  // written.
  if (version > kSchemaVersion) {
    return fileFault(file_, "the catalog has schema version " + std::to_string(version) +
                                ", newer than this storage reads (" +
                                std::to_string(kSchemaVersion) + ")");
  }
  // Another process may be making the same file: the write lock decides who does.
  int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return failure(rc, "making the catalog");
  // The version read before the lock may be out of date. If another process made the catalog
  // meanwhile, this reads the current version, migrateFrom has nothing to do, and the commit is
  // empty.
  Status status = readVersion(&version, &applicationId);
  if (status.ok()) status = migrateFrom(version);
  if (status.ok()) {
    rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) status = failure(rc, "committing the catalog");
  }
  // SQLite ends the transaction by itself on some errors. Autocommit is 0 only while one is still
  // open, and only then is there something to roll back.
  if (!status.ok() && sqlite3_get_autocommit(db_) == 0) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  return status;
}

// Must run inside prepareSchema's transaction: a failure between two steps then leaves the file as
// it was, not with tables but no version.
Status Catalog::migrateFrom(int version) {
  if (version == kSchemaVersion) return Status();
  if (version == 0) {
    // A file of version 0 is this storage's only if it is empty.
    Statement statement;
    int rc = statement.prepare(db_, "SELECT count(*) FROM sqlite_master");
    if (rc == SQLITE_OK) rc = sqlite3_step(statement.get());
    if (rc != SQLITE_ROW) return failure(rc, "reading the file's schema");
    // sqlite_master lists tables, indexes, views and triggers, so a single object of any kind is
    // enough to refuse the file.
    if (sqlite3_column_int64(statement.get(), 0) != 0) {
      return fileFault(file_, "the file holds tables but no catalog: it is not a library");
    }
    // Ends the read of sqlite_master before the statements below change the schema.
    statement.finalize();
    rc = sqlite3_exec(db_, kSchemaVersion1, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return failure(rc, "making the catalog");
  }
  // Later versions add their steps here, each from the version before it.
  std::string pragmas = "PRAGMA user_version = " + std::to_string(kSchemaVersion) +
                        "; PRAGMA application_id = " + std::to_string(kApplicationId);
  int rc = sqlite3_exec(db_, pragmas.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return failure(rc, "writing the catalog's version");
  return Status();
}

// An unknown member is not an error: the status is OK and *id stays 0, which no table has, since
// AUTOINCREMENT starts at 1. The column's NOCASE applies to the comparison, so "Sales" finds
// "SALES".
Status Catalog::findMember(std::string_view member, int64_t* id) {
  *id = 0;
  int rc = SQLITE_OK;
  if (!findMember_) rc = findMember_.prepare(db_, "SELECT id FROM qor_tables WHERE member = ?1");
  // The statement is kept for the next call and has to be reset on every way out: one left
  // standing on a row would hold its read of the file open.
  ResetAtEnd resetAtEnd(findMember_);
  if (rc == SQLITE_OK) rc = bindText(findMember_.get(), 1, member);
  if (rc == SQLITE_OK) rc = sqlite3_step(findMember_.get());
  if (rc == SQLITE_ROW) {
    *id = sqlite3_column_int64(findMember_.get(), 0);
    return Status();
  }
  if (rc != SQLITE_DONE) return failure(rc, "looking up member " + std::string(member));
  return Status();
}

// An id that is not in the catalog gives OK with *found false. *entry is written only after every
// check has passed, so on a failure the caller keeps what it had.
Status Catalog::read(int64_t id, CatalogEntry* entry, bool* found) {
  *found = false;
  int rc = SQLITE_OK;
  if (!readEntry_) rc = readEntry_.prepare(db_, kEntryColumns);
  ResetAtEnd resetAtEnd(readEntry_);
  if (rc == SQLITE_OK) rc = sqlite3_bind_int64(readEntry_.get(), 1, id);
  if (rc == SQLITE_OK) rc = sqlite3_step(readEntry_.get());
  if (rc == SQLITE_DONE) return Status();
  if (rc != SQLITE_ROW) return failure(rc, "reading the catalog");
  sqlite3_stmt* s = readEntry_.get();
  CatalogEntry read;
  read.id = id;
  TableSpec& spec = read.spec;
  // The file does not store the library's name; the spec gets the one this catalog was constructed
  // with.
  spec.library = library_;
  std::string fault;
  if (!columnText(s, 1, &spec.member, &fault) || !columnText(s, 2, &spec.label, &fault) ||
      !columnText(s, 3, &spec.type, &fault) || !columnText(s, 4, &spec.compression, &fault)) {
    return fileFault(file_, "table " + std::to_string(id) + " in the catalog: " + fault);
  }
  spec.dateCreated = columnExact(s, 5, 6);
  spec.dateModified = columnExact(s, 7, 8);
  spec.bookmarkLength = columnInt32(s, 9);
  spec.indexed = sqlite3_column_int(s, 10) != 0;
  spec.offsetAddressable = sqlite3_column_int(s, 11) != 0;
  spec.logicalCountKnown = sqlite3_column_int(s, 12) != 0;
  // Stamps are stored as 64-bit integers, so one above 2^31, such as 4294967295, is kept as a
  // positive number and comes back unchanged.
  read.stamp = static_cast<uint32_t>(sqlite3_column_int64(s, 13));
  read.physicalCount = columnInt32(s, 14);
  read.logicalCount = columnInt32(s, 15);
  read.revision = sqlite3_column_int64(s, 16);
  read.made = sqlite3_column_int64(s, 17);
  // Everything needed has been copied out of the row, so the statement can be released before the
  // columns are read. After this, s stands on no row.
  readEntry_.reset();
  if (Status status = readColumns(id, &spec.columns); !status.ok()) return status;
  // The file can be edited by other programs, so the spec is checked as a whole once its columns
  // are in; an empty string means no fault.
  if (std::string specFault = tableFault(spec); !specFault.empty()) {
    return fileFault(file_, "table " + std::to_string(id) + " in the catalog: " + specFault);
  }
  // The rule is 0 <= logical <= physical: 5 physical and 6 logical rows are refused, 5 and 5 are
  // fine.
  if (read.physicalCount < 0 || read.logicalCount < 0 || read.logicalCount > read.physicalCount) {
    return fileFault(file_, "table " + spec.member + " has damaged counts in the catalog");
  }
  *entry = std::move(read);
  *found = true;
  return Status();
}

// Fills the list in column order; a table without columns gives an empty one. After a failure the
// list may hold the columns read so far, which is why read() passes it one of its own.
Status Catalog::readColumns(int64_t id, std::vector<ColumnSpec>* columns) {
  int rc = SQLITE_OK;
  if (!readColumns_) {
    rc = readColumns_.prepare(
        db_, "SELECT number, name, type, length, label, format, format_width, format_decimals,"
             " informat, informat_width, informat_decimals, sort_indicator, hidden"
             " FROM qor_columns WHERE table_id = ?1 ORDER BY number");
  }
  ResetAtEnd resetAtEnd(readColumns_);
  if (rc == SQLITE_OK) rc = sqlite3_bind_int64(readColumns_.get(), 1, id);
  columns->clear();
  sqlite3_stmt* s = readColumns_.get();
  // rc does two jobs: a row sets it to SQLITE_ROW, and the body puts it back to SQLITE_OK to go
  // on. The loop ends with SQLITE_DONE after the last row or with the error that stopped it.
  while (rc == SQLITE_OK && (rc = sqlite3_step(s)) == SQLITE_ROW) {
    rc = SQLITE_OK;
    ColumnSpec column;
    // This text stands when the number check fails, because && then skips the columnText calls;
    // when one of those fails, it puts its own reason here.
    std::string fault = "column numbers are not 1, 2, ...";
    // The list's size gives the number expected next. With rows 1, 2, 4 the third finds size 2,
    // expects 3 and is refused; a gap would otherwise shift the columns after it.
    bool read = sqlite3_column_int64(s, 0) == static_cast<int64_t>(columns->size()) + 1 &&
                columnText(s, 1, &column.name, &fault) && columnText(s, 4, &column.label, &fault) &&
                columnText(s, 5, &column.format, &fault) &&
                columnText(s, 8, &column.informat, &fault);
    if (!read) {
      return fileFault(file_, "the columns of table " + std::to_string(id) + ": " + fault);
    }
    column.type = static_cast<uint8_t>(sqlite3_column_int(s, 2));
    column.length = columnInt32(s, 3);
    column.formatWidth = static_cast<int16_t>(sqlite3_column_int(s, 6));
    column.formatDecimals = static_cast<int16_t>(sqlite3_column_int(s, 7));
    column.informatWidth = static_cast<int16_t>(sqlite3_column_int(s, 9));
    column.informatDecimals = static_cast<int16_t>(sqlite3_column_int(s, 10));
    column.sortIndicator = static_cast<uint8_t>(sqlite3_column_int(s, 11));
    column.hidden = sqlite3_column_int(s, 12) != 0;
    columns->push_back(std::move(column));
  }
  if (rc != SQLITE_DONE) return failure(rc, "reading the columns of table " + std::to_string(id));
  return Status();
}

// One statement reads all tables, so the counts belong to one state of the file. The rows come in
// no promised order and have to be matched by id.
Status Catalog::readCounts(std::vector<CatalogCounts>* counts) {
  int rc = SQLITE_OK;
  if (!readCounts_) {
    rc = readCounts_.prepare(
        db_, "SELECT id, revision, physical_count, logical_count FROM qor_tables");
  }
  ResetAtEnd resetAtEnd(readCounts_);
  counts->clear();
  while (rc == SQLITE_OK && (rc = sqlite3_step(readCounts_.get())) == SQLITE_ROW) {
    rc = SQLITE_OK;
    sqlite3_stmt* s = readCounts_.get();
    counts->push_back(CatalogCounts{sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1),
                                    columnInt32(s, 2), columnInt32(s, 3)});
  }
  if (rc != SQLITE_DONE) return failure(rc, "reading the catalog's counts");
  return Status();
}

// Lists the tables in no promised order. If a name cannot be converted, the call fails and the
// list holds only the members before it.
Status Catalog::readMembers(std::vector<CatalogMember>* members) {
  Statement statement;
  int rc = statement.prepare(db_, "SELECT made, id, member FROM qor_tables");
  members->clear();
  while (rc == SQLITE_OK && (rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
    rc = SQLITE_OK;
    CatalogMember member{sqlite3_column_int64(statement.get(), 0),
                         sqlite3_column_int64(statement.get(), 1), std::string()};
    std::string fault;
    if (!columnText(statement.get(), 2, &member.member, &fault)) {
      return fileFault(file_, "a member name in the catalog: " + fault);
    }
    members->push_back(std::move(member));
  }
  if (rc != SQLITE_DONE) return failure(rc, "listing the catalog");
  return Status();
}

// The schema puts no UNIQUE on stamp, so a duplicate would not be refused on insert; it has to be
// looked for here. *taken is set only when the query succeeded.
Status Catalog::stampTaken(uint32_t stamp, bool* taken) {
  Statement statement;
  int rc = statement.prepare(db_, "SELECT 1 FROM qor_tables WHERE stamp = ?1");
  if (rc == SQLITE_OK) rc = sqlite3_bind_int64(statement.get(), 1, stamp);
  if (rc == SQLITE_OK) rc = sqlite3_step(statement.get());
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return failure(rc, "reading the catalog's stamps");
  *taken = rc == SQLITE_ROW;
  return Status();
}

// Adds the table's own row only: its columns need insertColumns with the id returned here. Counts
// start at 0 and the revision at 1. A member that exists already, in whatever ASCII case, breaks
// the UNIQUE rule and comes back as a failure with *id untouched.
Status Catalog::insert(const TableSpec& spec, uint32_t stamp, int64_t made, int64_t* id) {
  Status status = runOnce(
      *this, db_,
      "INSERT INTO qor_tables (member, label, type, compression, date_created,"
      " date_created_exact, date_modified, date_modified_exact, bookmark_length, indexed,"
      " offset_addressable, logical_count_known, stamp, physical_count, logical_count,"
      " revision, made) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, 0, 0, 1,"
      " ?14)",
      "adding table " + spec.member + " to the catalog", [&](sqlite3_stmt* s) {
        int rc = bindText(s, 1, spec.member);
        if (rc == SQLITE_OK) rc = bindText(s, 2, spec.label);
        if (rc == SQLITE_OK) rc = bindText(s, 3, spec.type);
        if (rc == SQLITE_OK) rc = bindText(s, 4, spec.compression);
        // Each date takes two parameters, the REAL and its exact bytes, so the numbers go on from
        // 5 and 6 to 7 and 8.
        if (rc == SQLITE_OK) rc = bindExact(s, 5, 6, spec.dateCreated);
        if (rc == SQLITE_OK) rc = bindExact(s, 7, 8, spec.dateModified);
        if (rc == SQLITE_OK) rc = sqlite3_bind_int(s, 9, spec.bookmarkLength);
        if (rc == SQLITE_OK) rc = sqlite3_bind_int(s, 10, spec.indexed ? 1 : 0);
        if (rc == SQLITE_OK) rc = sqlite3_bind_int(s, 11, spec.offsetAddressable ? 1 : 0);
        if (rc == SQLITE_OK) rc = sqlite3_bind_int(s, 12, spec.logicalCountKnown ? 1 : 0);
        if (rc == SQLITE_OK) rc = sqlite3_bind_int64(s, 13, stamp);
        if (rc == SQLITE_OK) rc = sqlite3_bind_int64(s, 14, made);
        return rc;
      });
  // id is the table's rowid, so SQLite's last rowid is the new id. The value belongs to the
  // connection and changes with its next insert, so it is taken at once.
  if (status.ok()) *id = sqlite3_last_insert_rowid(db_);
  return status;
}

// Runs one prepared statement once per column. A failure stops the loop but leaves the columns
// added before it, unless the caller rolls back.
Status Catalog::insertColumns(int64_t id, const std::vector<ColumnSpec>& columns) {
  Statement statement;
  int rc = statement.prepare(
      db_, "INSERT INTO qor_columns (table_id, number, name, type, length, label, format,"
           " format_width, format_decimals, informat, informat_width, informat_decimals,"
           " sort_indicator, hidden) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12,"
           " ?13, ?14)");
  sqlite3_stmt* s = statement.get();
  for (size_t c = 0; rc == SQLITE_OK && c < columns.size(); ++c) {
    const ColumnSpec& column = columns[c];
    rc = sqlite3_bind_int64(s, 1, id);
    // Columns are numbered from 1 without gaps, which readColumns insists on when it reads them
    // back.
    if (rc == SQLITE_OK) rc = sqlite3_bind_int64(s, 2, static_cast<int64_t>(c + 1));
    if (rc == SQLITE_OK) rc = bindText(s, 3, column.name);
    if (rc == SQLITE_OK) rc = sqlite3_bind_int(s, 4, column.type);
    if (rc == SQLITE_OK) rc = sqlite3_bind_int(s, 5, column.length);
    if (rc == SQLITE_OK) rc = bindText(s, 6, column.label);
    if (rc == SQLITE_OK) rc = bindText(s, 7, column.format);
    if (rc == SQLITE_OK) rc = sqlite3_bind_int(s, 8, column.formatWidth);
    if (rc == SQLITE_OK) rc = sqlite3_bind_int(s, 9, column.formatDecimals);
    if (rc == SQLITE_OK) rc = bindText(s, 10, column.informat);
    if (rc == SQLITE_OK) rc = sqlite3_bind_int(s, 11, column.informatWidth);
    if (rc == SQLITE_OK) rc = sqlite3_bind_int(s, 12, column.informatDecimals);
    if (rc == SQLITE_OK) rc = sqlite3_bind_int(s, 13, column.sortIndicator);
    if (rc == SQLITE_OK) rc = sqlite3_bind_int(s, 14, column.hidden ? 1 : 0);
    // SQLITE_DONE is a success here, but the loop and the check after it go on only with
    // SQLITE_OK.
    if (rc == SQLITE_OK && (rc = sqlite3_step(s)) == SQLITE_DONE) rc = SQLITE_OK;
    // Without the reset, binding the next column's values would fail: SQLite refuses to bind to a
    // statement that has been stepped and not reset.
    sqlite3_reset(s);
  }
  if (rc != SQLITE_OK) return failure(rc, "adding columns to the catalog");
  return Status();
}

Status Catalog::removeColumns(int64_t id) {
  return runOnce(*this, db_, "DELETE FROM qor_columns WHERE table_id = ?1",
                 "removing columns from the catalog",
                 [&](sqlite3_stmt* s) { return sqlite3_bind_int64(s, 1, id); });
}

// Nothing in the schema ties the columns to their table, so they are deleted explicitly. Columns
// left behind would stay for good, as AUTOINCREMENT never gives the id out again. The table of
// rows and the view are not touched here.
Status Catalog::remove(int64_t id) {
  if (Status status = removeColumns(id); !status.ok()) return status;
  return runOnce(*this, db_, "DELETE FROM qor_tables WHERE id = ?1",
                 "removing a table from the catalog",
                 [&](sqlite3_stmt* s) { return sqlite3_bind_int64(s, 1, id); });
}

// The revision goes up in the same statement as the label, so no reader can see the new label
// under the old revision.
Status Catalog::setLabel(int64_t id, std::string_view label) {
  return runOnce(*this, db_,
                 "UPDATE qor_tables SET label = ?2, revision = revision + 1 WHERE id = ?1",
                 "writing a table's label", [&](sqlite3_stmt* s) {
                   int rc = sqlite3_bind_int64(s, 1, id);
                   return rc == SQLITE_OK ? bindText(s, 2, label) : rc;
                 });
}

Status Catalog::setType(int64_t id, std::string_view type) {
  return runOnce(*this, db_,
                 "UPDATE qor_tables SET type = ?2, revision = revision + 1 WHERE id = ?1",
                 "writing a table's type", [&](sqlite3_stmt* s) {
                   int rc = sqlite3_bind_int64(s, 1, id);
                   return rc == SQLITE_OK ? bindText(s, 2, type) : rc;
                 });
}

// Writes both forms of the date together: bindExact fills ?2 and ?3, and clears the exact bytes
// when the new date does not need them.
Status Catalog::setDateModified(int64_t id, double seconds) {
  return runOnce(*this, db_,
                 "UPDATE qor_tables SET date_modified = ?2, date_modified_exact = ?3,"
                 " revision = revision + 1 WHERE id = ?1",
                 "writing a table's modification date", [&](sqlite3_stmt* s) {
                   int rc = sqlite3_bind_int64(s, 1, id);
                   return rc == SQLITE_OK ? bindExact(s, 2, 3, seconds) : rc;
                 });
}

// Writes only the name, label, format and informat; type, length, sort indicator and hidden flag
// stay as they were inserted. The table's revision does not change here, as it is in the other SQL
// table: bumpRevision raises it.
Status Catalog::setColumn(int64_t id, int32_t number, const ColumnSpec& column) {
  return runOnce(
      *this, db_,
      "UPDATE qor_columns SET name = ?3, label = ?4, format = ?5, format_width = ?6,"
      " format_decimals = ?7, informat = ?8, informat_width = ?9, informat_decimals = ?10"
      " WHERE table_id = ?1 AND number = ?2",
      "writing column " + std::to_string(number) + " to the catalog", [&](sqlite3_stmt* s) {
        int rc = sqlite3_bind_int64(s, 1, id);
        if (rc == SQLITE_OK) rc = sqlite3_bind_int(s, 2, number);
        if (rc == SQLITE_OK) rc = bindText(s, 3, column.name);
        if (rc == SQLITE_OK) rc = bindText(s, 4, column.label);
        if (rc == SQLITE_OK) rc = bindText(s, 5, column.format);
        if (rc == SQLITE_OK) rc = sqlite3_bind_int(s, 6, column.formatWidth);
        if (rc == SQLITE_OK) rc = sqlite3_bind_int(s, 7, column.formatDecimals);
        if (rc == SQLITE_OK) rc = bindText(s, 8, column.informat);
        if (rc == SQLITE_OK) rc = sqlite3_bind_int(s, 9, column.informatWidth);
        if (rc == SQLITE_OK) rc = sqlite3_bind_int(s, 10, column.informatDecimals);
        return rc;
      });
}

// For changes that do not touch the table's own row, such as setColumn's, so that they too show as
// a new revision.
Status Catalog::bumpRevision(int64_t id) {
  return runOnce(*this, db_, "UPDATE qor_tables SET revision = revision + 1 WHERE id = ?1",
                 "writing the catalog",
                 [&](sqlite3_stmt* s) { return sqlite3_bind_int64(s, 1, id); });
}

// The revision stays the same, unlike with setLabel or setType. Whoever watches for changes must
// compare the counts as well as the revision, and readCounts returns both.
Status Catalog::setCounts(int64_t id, int32_t physicalCount, int32_t logicalCount) {
  int rc = SQLITE_OK;
  if (!setCounts_) {
    rc = setCounts_.prepare(
        db_, "UPDATE qor_tables SET physical_count = ?2, logical_count = ?3 WHERE id = ?1");
  }
  ResetAtEnd resetAtEnd(setCounts_);
  sqlite3_stmt* s = setCounts_.get();
  if (rc == SQLITE_OK) rc = sqlite3_bind_int64(s, 1, id);
  if (rc == SQLITE_OK) rc = sqlite3_bind_int(s, 2, physicalCount);
  if (rc == SQLITE_OK) rc = sqlite3_bind_int(s, 3, logicalCount);
  if (rc == SQLITE_OK) rc = sqlite3_step(s);
  // An id that is not in the catalog also ends in SQLITE_DONE, so OK does not prove that a row was
  // changed.
  if (rc != SQLITE_DONE) return failure(rc, "writing the counts of table " + std::to_string(id));
  return Status();
}

}  // namespace qor::host::sqlite
