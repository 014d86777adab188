#include "host/engine/engine_cursor.h"

namespace qor::host {

namespace {

// The first live record at or after `from`; the cursor goes after the last when none.
Move forwardFrom(const TableStore& table, Cursor& cursor, int32_t from) {
  for (int32_t n = from < 1 ? 1 : from; n <= table.physicalCount(); ++n) {
    if (table.isLive(n)) {
      cursor = Cursor{Cursor::Where::kAtRecord, n};
      return Move::kRecord;
    }
  }
  cursor = Cursor{Cursor::Where::kAfterLast, 0};
  return Move::kEnd;
}

// The last live record at or before `from`; the cursor goes before the first when none.
Move backwardFrom(const TableStore& table, Cursor& cursor, int32_t from) {
  for (int32_t n = from > table.physicalCount() ? table.physicalCount() : from; n >= 1; --n) {
    if (table.isLive(n)) {
      cursor = Cursor{Cursor::Where::kAtRecord, n};
      return Move::kRecord;
    }
  }
  cursor = Cursor{Cursor::Where::kBeforeFirst, 0};
  return Move::kBeginning;
}

}  // namespace

Move moveFirst(const TableStore& table, Cursor& cursor) { return forwardFrom(table, cursor, 1); }

Move moveLast(const TableStore& table, Cursor& cursor) {
  return backwardFrom(table, cursor, table.physicalCount());
}

Move moveNext(const TableStore& table, Cursor& cursor) {
  switch (cursor.where) {
    case Cursor::Where::kBeforeFirst: return forwardFrom(table, cursor, 1);
    case Cursor::Where::kAtRecord: return forwardFrom(table, cursor, cursor.number + 1);
    case Cursor::Where::kAfterLast: break;
  }
  return Move::kEnd;
}

Move movePrevious(const TableStore& table, Cursor& cursor) {
  switch (cursor.where) {
    case Cursor::Where::kAfterLast: return backwardFrom(table, cursor, table.physicalCount());
    case Cursor::Where::kAtRecord: return backwardFrom(table, cursor, cursor.number - 1);
    case Cursor::Where::kBeforeFirst: break;
  }
  return Move::kBeginning;
}

Move moveSkip(const TableStore& table, Cursor& cursor, int32_t count) {
  if (count == 0) return moveCurrent(table, cursor);
  Move result = Move::kRecord;
  for (int32_t step = 0; step < count && result == Move::kRecord; ++step) {
    result = moveNext(table, cursor);
  }
  for (int32_t step = 0; step > count && result == Move::kRecord; --step) {
    result = movePrevious(table, cursor);
  }
  return result;
}

Move moveCurrent(const TableStore& table, const Cursor& cursor) {
  return cursor.atRecord() && table.isLive(cursor.number) ? Move::kRecord : Move::kNoRecord;
}

Move moveToNumber(const TableStore& table, Cursor& cursor, int32_t number, Direction direction) {
  if (number < 1 || number > table.physicalCount()) return Move::kNoRecord;
  if (table.isLive(number)) {
    cursor = Cursor{Cursor::Where::kAtRecord, number};
    return Move::kRecord;
  }
  switch (direction) {
    case Direction::kForward: return forwardFrom(table, cursor, number + 1);
    case Direction::kBackward: return backwardFrom(table, cursor, number - 1);
    case Direction::kExact: break;
  }
  return Move::kNoRecord;
}

}  // namespace qor::host
