#pragma once
// Where a handle stands in its table, and the moves of slot 12 over the
// storage's cursor. Every move skips deleted records; one that finds no
// record where it looks leaves the cursor off the end it ran off (or, for
// kNoRecord and kFailed, where it was). A move that lands on a record reads
// its image into `image`.
#include <cstdint>

#include "host/storage/storage.h"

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
  kFailed,     // the storage failed (the status says how): the cursor has not moved
};

// The storage behind the moves of one handle, and where a failure goes.
struct MoveContext {
  StorageCursor& storage;
  uint8_t* image;
  Status* failure;
};

Move moveFirst(MoveContext at, Cursor& cursor);
Move moveLast(MoveContext at, Cursor& cursor);
Move moveNext(MoveContext at, Cursor& cursor);
Move movePrevious(MoveContext at, Cursor& cursor);
// `count` live records forward (backward when negative); 0: the current record.
Move moveSkip(MoveContext at, Cursor& cursor, int32_t count);
// The current record again, when it is still live.
Move moveCurrent(MoveContext at, const Cursor& cursor);

enum class Direction { kExact, kForward, kBackward };
// Record `number` (1..physical count); when it is deleted, kExact gives
// kNoRecord and the others move on to the nearest live record that way.
Move moveToNumber(MoveContext at, Cursor& cursor, int32_t number, int32_t physicalCount,
                  Direction direction);

}  // namespace qor::host
