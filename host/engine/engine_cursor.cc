/*
 * Moves a handle's cursor over the live records of its table. The moves come down to two searches
 * by record number, forwardAfter() and backwardBefore(), which set the cursor to the record found
 * or off the end they ran off. Reading the current record or a given number goes to the storage
 * directly and falls back on a search only when a direction is given. A storage failure is put in
 * the context's status and leaves the cursor as it was.
 */
#include "host/engine/engine_cursor.h"

#include <climits>

namespace qor::host {

namespace {

Move failed(MoveContext at, Status status) {
  *at.failure = std::move(status);
  return Move::kFailed;
}

// The first live record after `after`; the cursor goes after the last when none.
Move forwardAfter(MoveContext at, Cursor& cursor, int32_t after) {
  int32_t number = 0;
  if (Status status = at.storage.next(after, &number, at.image); !status.ok()) {
    return failed(at, std::move(status));
  }
  // Record numbers start at 1, so 0 is free to mean that no live record was found.
  if (number == 0) {
    cursor = Cursor{Cursor::Where::kAfterLast, 0};
    return Move::kEnd;
  }
  cursor = Cursor{Cursor::Where::kAtRecord, number};
  return Move::kRecord;
}

// The last live record before `before`; the cursor goes before the first when none.
Move backwardBefore(MoveContext at, Cursor& cursor, int32_t before) {
  int32_t number = 0;
  if (Status status = at.storage.previous(before, &number, at.image); !status.ok()) {
    return failed(at, std::move(status));
  }
  if (number == 0) {
    cursor = Cursor{Cursor::Where::kBeforeFirst, 0};
    return Move::kBeginning;
  }
  cursor = Cursor{Cursor::Where::kAtRecord, number};
  return Move::kRecord;
}

}  // namespace

// Searching after 0 takes in record 1.
Move moveFirst(MoveContext at, Cursor& cursor) { return forwardAfter(at, cursor, 0); }

Move moveLast(MoveContext at, Cursor& cursor) { return backwardBefore(at, cursor, INT32_MAX); }

Move moveNext(MoveContext at, Cursor& cursor) {
  switch (cursor.where) {
    case Cursor::Where::kBeforeFirst: return forwardAfter(at, cursor, 0);
    // The search goes by number, so it works even when the cursor's record has been deleted since.
    case Cursor::Where::kAtRecord: return forwardAfter(at, cursor, cursor.number);
    case Cursor::Where::kAfterLast: break;
  }
  // Already after the last record: the answer is the same again, without asking the storage.
  return Move::kEnd;
}

Move movePrevious(MoveContext at, Cursor& cursor) {
  switch (cursor.where) {
    case Cursor::Where::kAfterLast: return backwardBefore(at, cursor, INT32_MAX);
    case Cursor::Where::kAtRecord: return backwardBefore(at, cursor, cursor.number);
    case Cursor::Where::kBeforeFirst: break;
  }
  return Move::kBeginning;
}

// Steps one live record at a time and stops at the first step that finds none. With live records
// 4, 5 and 7, a skip of 3 from record 4 visits 5 and 7, then gives kEnd with the cursor after the
// last.
Move moveSkip(MoveContext at, Cursor& cursor, int32_t count) {
  if (count == 0) return moveCurrent(at, cursor);
  // A failure part of the way leaves the cursor where the skip started.
  Cursor start = cursor;
  Move result = Move::kRecord;
  for (int32_t step = 0; step < count && result == Move::kRecord; ++step) {
    result = moveNext(at, cursor);
  }
  // The sign of the count decides which of the two loops runs; the other ends at once.
  for (int32_t step = 0; step > count && result == Move::kRecord; --step) {
    result = movePrevious(at, cursor);
  }
  if (result == Move::kFailed) cursor = start;
  return result;
}

// Reads the image again but never moves the cursor, even when its record is gone.
Move moveCurrent(MoveContext at, const Cursor& cursor) {
  if (!cursor.atRecord()) return Move::kNoRecord;
  bool live = false;
  Status status = at.storage.read(cursor.number, &live, at.image);
  if (status.code() == kRawNoRecord) return Move::kNoRecord;
  if (!status.ok()) return failed(at, std::move(status));
  return live ? Move::kRecord : Move::kNoRecord;
}

// With record 5 deleted and 4 and 7 the nearest live ones, kForward lands on 7, kBackward on 4,
// and kExact gives kNoRecord.
Move moveToNumber(MoveContext at, Cursor& cursor, int32_t number, int32_t physicalCount,
                  Direction direction) {
  // A number out of range is not brought to the nearest record, whatever the direction.
  if (number < 1 || number > physicalCount) return Move::kNoRecord;
  bool live = false;
  Status status = at.storage.read(number, &live, at.image);
  if (status.code() == kRawNoRecord) return Move::kNoRecord;
  if (!status.ok()) return failed(at, std::move(status));
  if (live) {
    cursor = Cursor{Cursor::Where::kAtRecord, number};
    return Move::kRecord;
  }
  switch (direction) {
    case Direction::kForward: return forwardAfter(at, cursor, number);
    case Direction::kBackward: return backwardBefore(at, cursor, number);
    case Direction::kExact: break;
  }
  return Move::kNoRecord;
}

}  // namespace qor::host
