#pragma once
// Where a handle stands in its table, and the moves of slot 12. Every move
// skips deleted records; one that finds no record where it looks leaves the
// cursor off the end it ran off (or, for kNoRecord, where it was).
#include <cstdint>

#include "host/storage/memory/memory_table.h"

namespace qor::host {

struct Cursor {
  enum class Where { kBeforeFirst, kAtRecord, kAfterLast };
  Where where = Where::kBeforeFirst;
  int32_t number = 0;  // the record while kAtRecord (it may have been deleted since)

  bool atRecord() const { return where == Where::kAtRecord; }
};

enum class Move {
  kRecord,     // the cursor is at a live record
  kEnd,        // ran off the end: the cursor is after the last record
  kBeginning,  // ran off the beginning: the cursor is before the first record
  kNoRecord,   // nothing there: the cursor has not moved
  kRestored,   // put back before the first or after the last record: no record is current
};

Move moveFirst(const TableStore& table, Cursor& cursor);
Move moveLast(const TableStore& table, Cursor& cursor);
Move moveNext(const TableStore& table, Cursor& cursor);
Move movePrevious(const TableStore& table, Cursor& cursor);
// `count` live records forward (backward when negative); 0: the current record.
Move moveSkip(const TableStore& table, Cursor& cursor, int32_t count);
// The current record again, when it is still live.
Move moveCurrent(const TableStore& table, const Cursor& cursor);

enum class Direction { kExact, kForward, kBackward };
// Record `number` (1..physical count); when it is deleted, kExact gives
// kNoRecord and the others move on to the nearest live record that way.
Move moveToNumber(const TableStore& table, Cursor& cursor, int32_t number, Direction direction);

}  // namespace qor::host
