#pragma once
// The narrow interface between the table engine and whatever keeps its
// tables: memory (MemoryStorage, for the failure-injection tests), SQLite
// files (the default a user runs) and, later, a database server. The engine's
// slots keep everything the module sees (handles, cursor requests, staged
// values, bookmarks, codes, formats); a backend keeps tables, records, the
// catalog and locks, and nothing else.
//
// Records travel as record images (record_image.h): fixed-length bytes laid
// out by the table's columns. Record numbers are physical positions, 1-based,
// assigned in order by the backend, never reused and never changed: a deleted
// record keeps its number and is skipped by the moves below.
//
// Every backend answers with a Status: 0, or one of the engine's codes
// (engine_codes.h) with a reason for people (logs, the command-line client,
// test failures; never shown to the module).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/storage/engine_codes.h"
#include "host/storage/status.h"
#include "host/storage/table_definition.h"

namespace qor::host {

// One handle's locks on one table. Locks of different HandleLocks conflict
// with each other, whether they live in this process or another; a process
// that ends loses all of its locks.
class HandleLocks {
 public:
  virtual ~HandleLocks() = default;
  // The open lock: shared, or exclusive (no other handle has the table open).
  // kRawTableInUse when another handle's lock conflicts; the lock held before
  // (if any) is kept then.
  virtual Status holdOpen(bool exclusive) = 0;
  // Locks one record for this handle, giving up the record it locked before.
  // kRawRecordLocked while another handle holds it; nothing changes then.
  virtual Status lockRecord(int32_t number) = 0;
  // Gives up the record lock, if any.
  virtual void unlockRecord() = 0;
  // kRawRecordLocked while another handle holds record `number`; takes no
  // lock and leaves this handle's as they were. For a fetch that must not
  // take a record another handle holds but keeps no lock of its own: one
  // look where a lock and its release would be two changes.
  virtual Status checkRecord(int32_t number) = 0;
  // The record this handle has locked; 0 for none.
  virtual int32_t lockedRecord() const = 0;
};

// A position in one table for one handle, with the record it stands on read
// into an image. A backend may keep state between moves (a stepping
// statement, a window of rows ahead) and must drop it at reset().
class StorageCursor {
 public:
  virtual ~StorageCursor() = default;
  // The first live record with a number greater than `after` (0: the first
  // of the table); the last live record with a number less than `before`
  // (INT32_MAX: the last of the table). *number is 0 when there is none.
  virtual Status next(int32_t after, int32_t* number, uint8_t* image) = 0;
  virtual Status previous(int32_t before, int32_t* number, uint8_t* image) = 0;
  // Record `number` whether live or not: *live tells. kRawNoRecord outside
  // 1 to the physical count.
  virtual Status read(int32_t number, bool* live, uint8_t* image) = 0;
  // Forgets what was kept for the next move.
  virtual void reset() = 0;
};

// One table of a backend. Shared by every handle that has it open; the
// engine serves one thread at a time, so none of it needs a lock of its own.
class TableStorage {
 public:
  virtual ~TableStorage() = default;

  // The table's attributes and columns as last read from the catalog.
  virtual const TableSpec& spec() const = 0;
  // The 32-bit stamp bookmarks of this table carry; another table, or the
  // same name made again, has another stamp.
  virtual uint32_t stamp() const = 0;

  // Records ever appended (deleted ones included) and records not deleted.
  virtual int32_t physicalCount() const = 0;
  virtual int32_t logicalCount() const = 0;
  // A cell that holds physicalCount() between calls: the module reads the
  // handle's word that points at it.
  virtual const int32_t* physicalCountCell() const = 0;

  virtual std::unique_ptr<StorageCursor> openCursor() = 0;
  virtual std::unique_ptr<HandleLocks> openLocks() = 0;

  // Appends a record; its number is the physical count after it.
  virtual Status append(const uint8_t* image, int32_t* number) = 0;
  // Replaces a live record's image; kRawNoRecord when it is not live.
  virtual Status rewrite(int32_t number, const uint8_t* image) = 0;
  // Deletes a live record; kRawNoRecord when it is not live.
  virtual Status remove(int32_t number) = 0;

  // Catalog changes: the table's label, type and modification date, and one
  // column's name, label and formats (its type and length stay).
  virtual Status setLabel(const std::string& label) = 0;
  virtual Status setType(const std::string& type) = 0;
  virtual Status setDateModified(double seconds) = 0;
  virtual Status setColumn(int32_t column, const ColumnSpec& spec) = 0;
  // Gives a table that has no columns and no records its columns.
  virtual Status setColumns(const std::vector<ColumnSpec>& columns) = 0;
};

// Where tables live: a catalog of libraries and their members.
class Storage {
 public:
  virtual ~Storage() = default;

  // A name for people: "memory", "sqlite".
  virtual const char* kind() const = 0;

  // The table named (names compare without case); null in *table when there
  // is none.
  virtual Status find(const std::string& library, const std::string& member,
                      std::shared_ptr<TableStorage>* table) = 0;
  // Makes a table from a TableSpec without fault (tableFault), with a new stamp,
  // replacing one of the same name. The engine makes sure no handle has the
  // old one open.
  virtual Status create(const TableSpec& spec, std::shared_ptr<TableStorage>* table) = 0;
  // Removes a table; nothing when there is none.
  virtual Status drop(const std::string& library, const std::string& member) = 0;
  // The names of every table, as library and member, in the order they were made.
  virtual Status list(std::vector<std::pair<std::string, std::string>>* names) = 0;

  // The host brackets every DataSet call with these: what the call writes is
  // kept at endCall as one unit. A backend may refresh what it caches of
  // other processes' changes at beginCall. Brackets do not nest; a write
  // outside any bracket is kept at once.
  virtual Status beginCall() = 0;
  virtual Status endCall() = 0;
};

}  // namespace qor::host
