/*
 * Walks a table's live records in number order, in either direction, and reads single records.
 * next() and previous() both go through move(), which goes on stepping one prepared SELECT while
 * the caller continues from the number last given, and seeks anew otherwise. The cursor registers
 * with its library, whose resetCursors() ends the stepping before a write.
 */
#include "host/storage/sqlite/sqlite_cursor.h"

#include <utility>

#include "host/storage/sqlite/sqlite_library.h"
#include "host/storage/sqlite/sqlite_table.h"

namespace qor::host::sqlite {

SqliteCursor::SqliteCursor(std::shared_ptr<SqliteTable> table)
    : table_(std::move(table)), layout_(table_->layout()) {
  table_->library().addCursor(this);
}

// The library calls reset() through a plain pointer to this cursor, so the pointer must go before
// the cursor does.
SqliteCursor::~SqliteCursor() { table_->library().removeCursor(this); }

void SqliteCursor::reset() {
  if (stepping_ == Direction::kNone) return;
  forward_.reset();
  backward_.reset();
  stepping_ = Direction::kNone;
}

Status SqliteCursor::next(int32_t after, int32_t* number, uint8_t* image) {
  return move(Direction::kForward, after, number, image);
}

Status SqliteCursor::previous(int32_t before, int32_t* number, uint8_t* image) {
  return move(Direction::kBackward, before, number, image);
}

Status SqliteCursor::read(int32_t number, bool* live, uint8_t* image) {
  reset();
  return table_->readRecord(number, live, image);
}

Status SqliteCursor::move(Direction direction, int32_t from, int32_t* number, uint8_t* image) {
  *number = 0;
  if (table_->dropped()) {
    reset();
    return table_->droppedFailure();
  }
  Statement& statement = direction == Direction::kForward ? forward_ : backward_;
  // Within a call, with live records 1, 2 and 4, next(0) seeks and gives 1, next(1) and next(2)
  // only step, and next(4) finds no row: an OK status with *number 0. After a reset stepping_ is
  // kNone, so an old last_ cannot match.
  bool continuing = stepping_ == direction && from == last_ && layout_ == table_->layout();
  if (!continuing) {
    reset();
    if (Status status = table_->library().read(); !status.ok()) return status;
    // The SQL of both directions depends on the layout, so both statements go, and each is
    // prepared again when first needed.
    if (layout_ != table_->layout()) {
      forward_.finalize();
      backward_.finalize();
      layout_ = table_->layout();
    }
    if (!statement) {
      Status status = table_->prepareSelect(direction == Direction::kForward
                                                ? "WHERE number > ?1 AND deleted = 0 ORDER BY number"
                                                : "WHERE number < ?1 AND deleted = 0 ORDER BY number DESC",
                                            &statement);
      if (!status.ok()) return status;
    }
    int rc = sqlite3_bind_int64(statement.get(), 1, from);
    if (rc != SQLITE_OK) return table_->library().failure(rc, "reading " + table_->spec().member);
    stepping_ = direction;
  }
  SqliteLibrary& library = table_->library();
  int rc = sqlite3_step(statement.get());
  Status status;
  if (rc == SQLITE_ROW) {
    status = table_->decode(statement.get(), image);
    if (status.ok()) {
      last_ = static_cast<int32_t>(sqlite3_column_int64(statement.get(), 0));
      *number = last_;
    }
  } else if (rc != SQLITE_DONE) {
    status = library.failure(rc, "reading " + table_->spec().member);
  }
  // The end of the table, a failure, or no call to keep the statement for.
  if (rc != SQLITE_ROW || !status.ok() || !library.inCall()) reset();
  return status;
}

}  // namespace qor::host::sqlite
