// Positioning, reading and writing records (vector 203) and the record
// service (vector 205).
#include <algorithm>
#include <cstring>

#include "host/engine/bookmarks.h"
#include "host/engine/engine_slot_entry.h"
#include "host/formats/loaded_formats.h"
#include "host/formats/loaded_format.h"

namespace qor::host {

namespace {

// Both intents are offsets from kIntentRead; directionOf turns them into a search direction for
// moves by number.
constexpr int32_t kIntentReadForward = kIntentRead + 1;
constexpr int32_t kIntentReadBackward = kIntentRead + 2;

// kRestored answers 0 although no record was fetched. position handles kFailed itself and answers
// with the storage's own code, so that case does not reach here from it.
int32_t answerFor(Move move) {
  switch (move) {
    case Move::kRecord:
    case Move::kRestored: return 0;
    case Move::kEnd: return kRawEndOfTable;
    case Move::kBeginning: return kRawBeginningOfTable;
    case Move::kNoRecord:
    case Move::kFailed: break;
  }
  return kRawNoRecord;
}

// Word 3: the caller's buffer is filled; left 0 (or pointing at one of the
// handle's own buffers) it is pointed at `buffer`.
void giveBookmark(OpenHandle& handle, CursorRequest& request, std::vector<uint8_t>& buffer,
                  uint32_t number) {
  int32_t length = handle.table->spec().bookmarkLength;
  uint8_t* target = request.currentBookmark;
  // A caller may pass back the pointer an earlier call left in word 3. That counts as having no
  // buffer of its own, so the request is pointed at the buffer again.
  bool intoBuffer = target == nullptr || target == handle.fetchBookmark.data() ||
                    target == handle.notedBookmark.data();
  buffer.resize(static_cast<size_t>(length));  // the same size every time: the buffer stays put
  writeBookmark(handle.storage().stamp(), length, number, buffer.data());
  if (intoBuffer) request.currentBookmark = buffer.data();
  else std::memcpy(target, buffer.data(), static_cast<size_t>(length));
}

// The bookmark word 3 points at after a fetch or add lasts only until the
// handle's next engine call, as a real engine's does: every record slot
// overwrites it first, so a caller that keeps the pointer reads rubbish.
constexpr uint8_t kExpiredBookmarkByte = 0xDB;

// Accepts null because several callers run it before they check the handle. notedBookmark is left
// alone, so a bookmark from notePosition outlasts the next fetch.
void expireFetchedBookmark(OpenHandle* handle) {
  if (handle == nullptr) return;
  std::fill(handle->fetchBookmark.begin(), handle->fetchBookmark.end(), kExpiredBookmarkByte);
}

// Sets the cursor from a bookmark. The two marker numbers restore a place outside the records and
// give kRestored; other numbers must name an existing record position. The storage's stamp goes
// into the decoding, as it did into the writing in giveBookmark.
Move positionByBookmark(OpenHandle& handle, const uint8_t* bookmark, MoveContext moves) {
  const TableSpec& spec = handle.table->spec();
  std::optional<uint32_t> number =
      bookmarkNumber(handle.storage().stamp(), spec.bookmarkLength, bookmark);
  if (!number) return Move::kNoRecord;
  if (*number == kBookmarkBeforeFirst) {
    handle.cursor = Cursor{Cursor::Where::kBeforeFirst, 0};
    return Move::kRestored;
  }
  if (*number == kBookmarkAfterLast) {
    handle.cursor = Cursor{Cursor::Where::kAfterLast, 0};
    return Move::kRestored;
  }
  int32_t physical = handle.storage().physicalCount();
  // With the number no larger than physical, the cast to int32_t below cannot overflow.
  if (*number > static_cast<uint32_t>(physical)) return Move::kNoRecord;
  return moveToNumber(moves, handle.cursor, static_cast<int32_t>(*number), physical,
                      Direction::kExact);
}

Direction directionOf(int32_t intent) {
  if (intent == kIntentReadForward) return Direction::kForward;
  if (intent == kIntentReadBackward) return Direction::kBackward;
  return Direction::kExact;
}

// Runs one positioning mode from the handle's cursor.
int32_t move(OpenHandle& handle, const CursorRequest& request, MoveContext moves, Move* result) {
  // The return value says whether the request could be run at all; where the cursor ended up goes
  // into *result, which is set only when 0 is returned.
  Cursor& cursor = handle.cursor;
  switch (request.positioningMode) {
    case kPositionNone:
    case kPositionNext: *result = moveNext(moves, cursor); break;
    case kPositionFirst: *result = moveFirst(moves, cursor); break;
    case kPositionBookmark:
      if (request.targetBookmark == nullptr) return kRawBadArgument;
      *result = positionByBookmark(handle, request.targetBookmark, moves);
      break;
    case kPositionLast: *result = moveLast(moves, cursor); break;
    case kPositionNumber:
      if (!handle.table->spec().offsetAddressable) return kRawNotOffsetAddressable;
      *result = moveToNumber(moves, cursor, request.count, handle.storage().physicalCount(),
                             directionOf(request.intent));
      break;
    case kPositionPrevious: *result = movePrevious(moves, cursor); break;
    case kPositionSkip: *result = moveSkip(moves, cursor, request.count); break;
    case kPositionCurrent: *result = moveCurrent(moves, cursor); break;
    default: return kRawBadArgument;
  }
  return 0;
}

// Moves the cursor, locks or checks the record reached, and only then makes its image current and
// hands out its number and bookmark.
int32_t position(CursorRequest* request) {
  OpenHandle* handle = handleOf(request);
  if (handle == nullptr) return kRawBadArgument;
  // This comes before the target bookmark is read, so a target still pointing at the fetch buffer
  // is seen as filler bytes.
  expireFetchedBookmark(handle);
  // Values stored for the record being left, but not yet added or rewritten, are dropped.
  handle->pendingValues.clear();
  // Kept so that a refused lock can put the cursor back.
  Cursor before = handle->cursor;
  Status failure;
  Move result = Move::kNoRecord;
  if (int32_t code = move(*handle, *request, handle->moves(&failure), &result)) return code;
  if (result == Move::kFailed) {
    handle->cursorStorage->reset();
    return failure.code();
  }
  if (result == Move::kRecord && (handle->locksRecords || request->intent == kIntentChange)) {
    // A record another handle holds is not fetched, and not fetched for a
    // change by a handle that takes no locks (it only looks): the cursor
    // stays put.
    Status locked = handle->locksRecords ? handle->locks->lockRecord(handle->cursor.number)
                                         : handle->locks->checkRecord(handle->cursor.number);
    if (!locked.ok()) {
      handle->cursor = before;
      handle->cursorStorage->reset();
      return locked.code();
    }
  }
  if (result == Move::kRecord) {
    // Done after the lock check, so a refused record does not replace the current image.
    handle->takeMoved();
    request->count = handle->cursor.number;
    giveBookmark(*handle, *request, handle->fetchBookmark,
                 static_cast<uint32_t>(handle->cursor.number));
  } else if (result != Move::kNoRecord) {
    // The cursor now stands outside the records or at a restored place, so the image held is no
    // longer that of a current record. kNoRecord leaves the mark as it was.
    handle->currentLive = false;
  }
  return answerFor(result);
}

int32_t notePosition(CursorRequest* request) {
  OpenHandle* handle = handleOf(request);
  if (handle == nullptr) return kRawBadArgument;
  expireFetchedBookmark(handle);
  // Starts as before-first and is replaced for the other two places. A noted before-first or
  // after-last bookmark can be handed to positionByBookmark like one for a record.
  uint32_t number = kBookmarkBeforeFirst;
  if (handle->cursor.atRecord()) number = static_cast<uint32_t>(handle->cursor.number);
  if (handle->cursor.where == Cursor::Where::kAfterLast) number = kBookmarkAfterLast;
  // Uses notedBookmark rather than fetchBookmark, which the next call overwrites.
  giveBookmark(*handle, *request, handle->notedBookmark, number);
  return 0;
}

// Copies just the stored columns over the record, so the others keep what the caller put there:
// defaults in addRecord, current values in rewriteCurrent. pending.bytes is laid out like a
// record, so one offset serves both sides. The pending set is emptied here, before the caller
// writes to storage.
void overlayPending(OpenHandle& handle, uint8_t* record) {
  OpenHandle::PendingValues& pending = handle.pendingValues;
  const RecordLayout& layout = handle.layout();
  for (int32_t column : pending.columns) {
    size_t offset = static_cast<size_t>(layout.offset(column));
    std::memcpy(record + offset, pending.bytes.data() + offset,
                static_cast<size_t>(layout.length(column)));
  }
  pending.clear();
}

// Notes the table's modification, at most once a second: the date has seconds.
Status touch(OpenHandle& handle) {
  double now = EngineState::now();
  // now() is a whole number of seconds held in a double, so the exact comparison is reliable.
  if (handle.table->spec().dateModified == now) return Status();
  return handle.storage().setDateModified(now);
}

// Appends a record built from default values and the pending columns. It needs no current record,
// and the cursor moves to the new one only after the append and the date change have both
// succeeded.
int32_t addRecord(CursorRequest* request) {
  OpenHandle* handle = handleOf(request);
  if (handle == nullptr) return kRawBadArgument;
  expireFetchedBookmark(handle);
  if (!handle->writable()) return kRawNotOpenForUpdate;
  handle->cursorStorage->reset();
  const RecordLayout& layout = handle->layout();
  // Columns without a stored value keep this default, with the host's standard missing value
  // passed in for it.
  handle->moved = layout.defaultImage(Kernel::current().standardMissingValue());
  overlayPending(*handle, handle->moved.data());
  int32_t number = 0;
  Status status = handle->storage().append(handle->moved.data(), &number);
  if (status.ok()) status = touch(*handle);
  if (!status.ok()) return status.code();
  handle->cursor = Cursor{Cursor::Where::kAtRecord, number};
  handle->takeMoved();
  request->count = number;
  giveBookmark(*handle, *request, handle->fetchBookmark, static_cast<uint32_t>(number));
  return 0;
}

// A value reading's common checks; 0 when the column of the current record
// can be read, with *record pointing at that record's image.
int32_t readCheck(OpenHandle* handle, int32_t column, uint8_t type, const uint8_t** record) {
  expireFetchedBookmark(handle);
  if (handle == nullptr || !handle->validColumn(column)) return kRawBadArgument;
  // Type 0 accepts either kind of column. Otherwise both sides are true for numeric: asking for
  // kCharacterColumn on a numeric column compares true with false and is refused.
  if (type != 0 && handle->layout().numeric(column) != (type == kNumericColumn)) {
    return kRawBadArgument;
  }
  *record = handle->currentRecord();
  if (*record == nullptr) return kRawNoRecord;
  return 0;
}

// The view points into the record image and has no terminating NUL, so it must be used before that
// image changes.
std::string_view storedText(const OpenHandle& handle, const uint8_t* record, int32_t column) {
  const RecordLayout& layout = handle.layout();
  const char* at = reinterpret_cast<const char*>(record) + layout.offset(column);
  return std::string_view(at, static_cast<size_t>(layout.length(column)));
}

// Pads or cuts to exactly length characters: "ABC" with length 5 gives "ABC" and two blanks, with
// length 2 "AB". A negative length would become a huge size, so callers refuse it first.
void copyPadded(std::string_view text, int32_t length, char* buffer) {
  std::memset(buffer, ' ', static_cast<size_t>(length));
  std::memcpy(buffer, text.data(), std::min(text.size(), static_cast<size_t>(length)));
}

int32_t copyStoredText(OpenHandle* handle, int32_t column, int32_t length, char* buffer) {
  if (length < 0 || (buffer == nullptr && length > 0)) return kRawBadArgument;
  const uint8_t* record = nullptr;
  if (int32_t code = readCheck(handle, column, kCharacterColumn, &record)) return code;
  copyPadded(storedText(*handle, record, column), length, buffer);
  return 0;
}

int32_t copyFormattedText(OpenHandle* handle, int32_t column, int32_t length, char* buffer) {
  if (length < 0 || (buffer == nullptr && length > 0)) return kRawBadArgument;
  const uint8_t* record = nullptr;
  if (int32_t code = readCheck(handle, column, 0, &record)) return code;
  const LoadedFormat* format = handle->description(column).displayFormat;
  // The format pointer is looked up among the loaded formats before it is dereferenced.
  if (!LoadedFormats::current().holds(format, kDisplayFormats)) return kRawFormatNotLoaded;
  std::string text;
  if (handle->layout().numeric(column)) {
    text = displayNumber(*format, handle->layout().number(record, column));
  } else {
    text = displayText(*format, storedText(*handle, record, column));
  }
  copyPadded(text, length, buffer);
  return 0;
}

int32_t numericValue(OpenHandle* handle, int32_t column, double* value) {
  if (value == nullptr) return kRawBadArgument;
  const uint8_t* record = nullptr;
  if (int32_t code = readCheck(handle, column, kNumericColumn, &record)) return code;
  *value = handle->layout().number(record, column);
  return 0;
}

// Keeps a value for a later addRecord or rewriteCurrent; nothing reaches the storage here. Storing
// a column again replaces its earlier value, and position discards them all.
int32_t storeValue(OpenHandle* handle, int32_t column, const void* value, int32_t length) {
  expireFetchedBookmark(handle);
  if (handle == nullptr || !handle->validColumn(column)) return kRawBadArgument;
  if (!handle->writable()) return kRawNotOpenForUpdate;
  const RecordLayout& layout = handle->layout();
  if (length < 0 || (value == nullptr && length > 0)) return kRawBadArgument;
  if (layout.numeric(column)) {
    // A number must be given as exactly one double. Text may be shorter than its column but not
    // longer.
    if (length != static_cast<int32_t>(sizeof(double))) return kRawBadArgument;
  } else if (length > layout.length(column)) {
    return kRawBadArgument;
  }
  OpenHandle::PendingValues& pending = handle->pendingValues;
  // Sizes both arrays on the first store; on later ones the size is the same, so earlier values
  // stay.
  pending.bytes.resize(static_cast<size_t>(layout.recordLength()));
  pending.stored.resize(static_cast<size_t>(handle->columnCount()));
  uint8_t* at = pending.bytes.data() + layout.offset(column);
  // Blanks pad short text: "AB" in a column of length 4 is kept as "AB" and two blanks, and length
  // 0 gives a blank value.
  std::memset(at, ' ', static_cast<size_t>(layout.length(column)));
  if (length > 0) std::memcpy(at, value, static_cast<size_t>(length));
  // Columns are numbered from 1, the flags from 0. The flag keeps a column from being listed
  // twice.
  if (!pending.stored[static_cast<size_t>(column - 1)]) {
    pending.stored[static_cast<size_t>(column - 1)] = 1;
    pending.columns.push_back(column);
  }
  return 0;
}

// A write to the current record: 0, or the code to answer.
int32_t changeCheck(OpenHandle* handle) {
  // Runs before the null check, which expireFetchedBookmark allows for.
  expireFetchedBookmark(handle);
  if (handle == nullptr) return kRawBadArgument;
  if (!handle->writable()) return kRawNotOpenForUpdate;
  if (handle->currentRecord() == nullptr) return kRawNoRecord;
  handle->cursorStorage->reset();
  return 0;
}

int32_t deleteCurrent(OpenHandle* handle) {
  if (int32_t code = changeCheck(handle)) return code;
  int32_t number = handle->cursor.number;
  Status status = handle->storage().remove(number);
  // Reaches each handle on this table that stands at the record, the deleting one included, and
  // marks its image as not live. It must follow a successful remove, since a refused one leaves
  // the record in place.
  if (status.ok()) currentEngine().recordRemoved(*handle->table, number);
  if (status.ok()) status = touch(*handle);
  return status.code();
}

// Replaces the current record with its image plus the pending columns. A null handle from handleOf
// is refused in changeCheck.
int32_t rewriteCurrent(CursorRequest* request) {
  OpenHandle* handle = handleOf(request);
  if (int32_t code = changeCheck(handle)) return code;
  // The new image is built beside the current one, which stays as it was
  // when the storage refuses the write.
  handle->moved = handle->current;
  overlayPending(*handle, handle->moved.data());
  int32_t number = handle->cursor.number;
  Status status = handle->storage().rewrite(number, handle->moved.data());
  if (!status.ok()) return status.code();
  // The new image becomes current only after the storage has accepted it, and recordRewritten then
  // passes it to the other handles at this record.
  handle->takeMoved();
  currentEngine().recordRewritten(*handle, number, handle->current.data());
  return touch(*handle).code();
}

// Answers 0 even when the request names no open handle.
int32_t releaseRecordLock(CursorRequest* request) {
  if (OpenHandle* handle = handleOf(request)) handle->locks->unlockRecord();
  return 0;
}

}  // namespace

// Functions declared with OpenHandle* get it looked up by the slot entry; those taking a
// CursorRequest receive it as given and call handleOf themselves.
void installRecordSlots(Kernel& host) {
  putEngineSlot<&position>(host, kEngineVector, kEnginePosition);
  putEngineSlot<&notePosition>(host, kEngineVector, kEngineNotePosition);
  putEngineSlot<&addRecord>(host, kEngineVector, kEngineAddRecord);
  putEngineSlot<&copyStoredText>(host, kEngineVector, kEngineCopyStoredText);
  putEngineSlot<&copyFormattedText>(host, kEngineVector, kEngineCopyFormattedText);
  putEngineSlot<&numericValue>(host, kEngineVector, kEngineNumericValue);
  putEngineSlot<&storeValue>(host, kEngineVector, kEngineStoreValue);
  putEngineSlot<&deleteCurrent>(host, kRecordServiceVector, kRecordDelete);
  putEngineSlot<&rewriteCurrent>(host, kRecordServiceVector, kRecordRewrite);
  putEngineSlot<&releaseRecordLock>(host, kRecordServiceVector, kRecordReleaseLock);
}

}  // namespace qor::host
