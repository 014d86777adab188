#pragma once
// The table engine: vectors 203 (engine), 205 (records) and 39
// (column descriptions), over the tables of a storage backend (storage.h):
// memory, or SQLite files.
//
// Tables
// - A table is named by a library (at most 8 characters) and a member (at
//   most 32); names compare without regard to case. An open request with a
//   blank library names the library WORK.
// - Columns are numeric (8-byte doubles) or character (fixed length, blank
//   padded); a column can be hidden (ColumnAttributes flag bit 0).
// - Records have fixed length and numbers: the record number is the physical
//   position, 1-based, and stays with the record. Deleted records keep their
//   number, are skipped by sequential reads, and make the logical count
//   (live records) differ from the physical count.
// - A bookmark is bookmarkLength bytes (at least 4): the record number as a
//   little-endian 32-bit word, then a stamp of the table. Bookmarks stay valid
//   across deletes of other records; one that names no live record is refused
//   with kRawNoRecord. Record number 0 in a bookmark stands for "before the
//   first record" and 0xFFFFFFFF for "after the last": slot 17 gives those
//   when no record is current, so that a later move back restores the position
//   (answering 0 without fetching: still no record is current).
//
// Cursor (per handle): before the first record, at a record, or after the
// last. Positioning modes of slot 12: 0 and 11 next, 1 first, 2 bookmark,
// 3 last, 4 by number (a deleted record moves on forward with intent 13 and
// backward with intent 14, else kRawNoRecord; a number outside 1 to the
// physical count is kRawNoRecord), 5 previous, 6 forward by `count` records
// from the current one (0: the current one; negative: backward), 7 the
// current record again. Running off the end answers kRawEndOfTable and leaves
// the cursor after the last record; off the beginning, kRawBeginningOfTable
// and before the first ("last" on an empty table runs off the beginning).
// Both are non-negative warnings; kRawNoRecord leaves the cursor where it was.
// On a fetch the engine sets word 5 to the record's number and word 3 (when
// the caller left it 0) to a bookmark buffer of the handle; a caller's buffer
// in word 3 is filled instead (a word 3 still pointing at one of the handle's
// buffers counts as left 0). Slot 17 works the same way with a second buffer
// of the handle, so that a noted position survives later fetches.
//
// Values are stored into a record being built (slot 38): an add (slot 10)
// appends defaults (blanks, the standard missing value) overlaid with the
// columns stored since the last add, rewrite or positioning; a rewrite (205/18)
// overlays them on the current record. The added record becomes current.
// Reading slots (35, 39, 40) and 205/14, 205/18 need a current live record
// (else kRawNoRecord).
//
// A table label has at most 260 characters (what slot 50 kind 22 takes); a
// description (slot 50 kind 1) gives the first 258, all its field holds.
// Column labels have at most 256.
//
// Record locks: a handle opened with control value 8 (word 456 of the open
// request: updates need the record lock) locks the record every fetch (slot
// 12) makes current and gives up the record it locked before; a fetch of a
// record another handle holds, of this process or another, answers
// kRawRecordLocked and does not move. 205/17, the close and the end of the
// holding process release the lock. Other handles take no locks and read
// freely, but a fetch for a change (intent 4) of a record another handle
// holds answers kRawRecordLocked too.
//
// Modes: the handle's mode word (byte 124): the open mode at open, then what
// slot 45 sets. Writes (slots 10, 38, 205/14, 205/18) need bit value 8 or a
// table opened for creation (open-mode bit value 2), else
// kRawNotOpenForUpdate. Bit 0x08000000 is exclusive: refused with
// kRawTableInUse while another handle, of this process or another, has the
// table open, and an open is refused while another handle holds it
// exclusively. Changing the table's
// label or type (slot 50 kinds 21, 22) and writing a column definition (slot
// 93) need exclusive access (that bit, or being the creating handle while no
// other handle has the table open), else kRawNotOpenForUpdate. A refused mode
// change leaves the handle open in its previous mode.
//
// Handles and column definitions are the engine's storage; closing a handle
// (slot 11) does not release formats loaded into its descriptions: whoever
// loaded them releases them. A handle's column tables (bytes 52 and 56) are
// set by slot 59 (or slot 70 for a table being created).
//
// Column definitions (slots 71, 66, 69, 70, 36) are for a table opened for
// creation that has no columns yet. Slot 69 adds numeric columns (length 0
// or 8) and character columns (length 1 to 32767) with names of 1 to 32
// characters (trailing blanks dropped), unique without regard to case, up to
// the count given to slot 71; any other column is not added (number 0,
// kRawColumnNotAdded). Slot 70 gives the table its columns.
//
// Column names and labels (slots 94, 92) change the handle's own description;
// slot 60 finds a column by the names of the handle's descriptions; slot 93
// writes a description's name, label, formats and informats into the table.
//
// Options (slot 84): blank-separated items, keywords in any case:
//   LABEL='text'   label of a table being created ('' stands for one quote;
//                  at most 260 characters)
//   TYPE=name      type of a table being created (at most 8 characters)
//   COMPRESS=name  compression routine of a table being created
//   BOOKMARK=n     bookmark length of a table being created (4 to 64)
//   SEQUENTIAL     the table cannot be positioned by number
// Anything else answers kRawBadOption. The engine keeps parsed options under
// a marker it writes into the open request's engine area at byte 76, which
// the DataSet leaves alone; the open of a table being created reads them.
//
// Arguments that name no handle, column or definition of the engine answer
// kRawBadArgument.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "1_host/engine_services.h"
#include "host/storage/engine_codes.h"
#include "host/engine/engine_table.h"
#include "host/storage/storage.h"
#include "host/storage/table_definition.h"

namespace qor::host {

class Kernel;

class TableEngine {
 public:
  // The engine over `storage`, which it keeps.
  TableEngine(Kernel& host, std::unique_ptr<Storage> storage);
  ~TableEngine();

  // The host's engine (there is at most one); aborts when there is none.
  static TableEngine& current();

  // Puts vectors 203, 205 and 39 into the host.
  void install();

  Storage& storage();

  // Makes a table, replacing one of the same name that no handle has open.
  // Throws std::invalid_argument for a TableSpec the engine cannot keep (the
  // message says why) and std::logic_error when the old table is open.
  Table& createTable(const TableSpec& spec);
  Table* findTable(const std::string& library, const std::string& member);
  // Throws std::logic_error when a handle has the table open.
  void dropTable(const std::string& library, const std::string& member);
  // Every table, in the order they were made.
  std::vector<Table*> tables();

  // Appends a record (values in engine column order); its number. Throws
  // std::invalid_argument when a value does not suit its column.
  int32_t appendRecord(Table& table, const std::vector<Value>& values);
  // Throws std::out_of_range unless the record is live.
  void deleteRecord(Table& table, int32_t number);

  // Slot 45 answers kRawCannotChangeInPlace for handles of tables opened for creation.
  void setRefuseInPlaceModeChange(bool refuse);

  int32_t openHandles() const;
  // Column definitions opened by slot 71 and not yet released by slot 36.
  int64_t liveDefinitions() const;
  // The request as it was at the last open (slot 76), whatever its outcome.
  std::optional<EngineOpenRequest> lastOpenRequest() const;
  // The table a handle has open; null when it is not an open handle.
  Table* tableOf(const EngineTableHandle* handle);
  // The handle's own description of a column (1-based); null when the handle
  // or column is unknown.
  ColumnDescription* columnDescription(const EngineTableHandle* handle, int32_t column);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  friend class Table;
  friend struct TableEngineSlots;
};

}  // namespace qor::host
