// Positioning, reading and writing records (vector 203) and the record
// service (vector 205).
#include <algorithm>
#include <cstring>

#include "host/engine/engine_slot_entry.h"
#include "host/formats/loaded_formats.h"
#include "host/formats/loaded_format.h"

namespace qor::host {

namespace {

constexpr int32_t kIntentReadForward = kIntentRead + 1;
constexpr int32_t kIntentReadBackward = kIntentRead + 2;

int32_t answerFor(Move move) {
  switch (move) {
    case Move::kRecord:
    case Move::kRestored: return 0;
    case Move::kEnd: return kRawEndOfTable;
    case Move::kBeginning: return kRawBeginningOfTable;
    case Move::kNoRecord: break;
  }
  return kRawNoRecord;
}

// Word 3: the caller's buffer is filled; left 0 (or pointing at one of the
// handle's own buffers) it is pointed at `buffer`.
void giveBookmark(OpenHandle& handle, CursorRequest& request, std::vector<uint8_t>& buffer,
                  uint32_t number) {
  size_t length = static_cast<size_t>(handle.store->spec().bookmarkLength);
  uint8_t* target = request.currentBookmark;
  bool intoBuffer = target == nullptr || target == handle.fetchBookmark.data() ||
                    target == handle.notedBookmark.data();
  buffer.resize(length);  // the same size every time: the buffer stays put
  handle.store->writeBookmark(number, buffer.data());
  if (intoBuffer) request.currentBookmark = buffer.data();
  else std::memcpy(target, buffer.data(), length);
}

// The bookmark word 3 points at after a fetch or add lasts only until the
// handle's next engine call, as a real engine's does: every record slot
// overwrites it first, so a caller that keeps the pointer reads rubbish.
constexpr uint8_t kExpiredBookmarkByte = 0xDB;

void expireFetchedBookmark(OpenHandle* handle) {
  if (handle == nullptr) return;
  std::fill(handle->fetchBookmark.begin(), handle->fetchBookmark.end(), kExpiredBookmarkByte);
}

Move positionByBookmark(OpenHandle& handle, const uint8_t* bookmark) {
  std::optional<uint32_t> number = handle.store->bookmarkNumber(bookmark);
  if (!number) return Move::kNoRecord;
  if (*number == kBookmarkBeforeFirst) {
    handle.cursor = Cursor{Cursor::Where::kBeforeFirst, 0};
    return Move::kRestored;
  }
  if (*number == kBookmarkAfterLast) {
    handle.cursor = Cursor{Cursor::Where::kAfterLast, 0};
    return Move::kRestored;
  }
  if (*number > static_cast<uint32_t>(handle.store->physicalCount())) return Move::kNoRecord;
  return moveToNumber(*handle.store, handle.cursor, static_cast<int32_t>(*number),
                      Direction::kExact);
}

Direction directionOf(int32_t intent) {
  if (intent == kIntentReadForward) return Direction::kForward;
  if (intent == kIntentReadBackward) return Direction::kBackward;
  return Direction::kExact;
}

int32_t position(CursorRequest* request) {
  OpenHandle* handle = handleOf(request);
  if (handle == nullptr) return kRawBadArgument;
  expireFetchedBookmark(handle);
  handle->pendingValues.clear();
  const TableStore& store = *handle->store;
  Cursor& cursor = handle->cursor;
  Move move;
  switch (request->positioningMode) {
    case kPositionNone:
    case kPositionNext: move = moveNext(store, cursor); break;
    case kPositionFirst: move = moveFirst(store, cursor); break;
    case kPositionBookmark:
      if (request->targetBookmark == nullptr) return kRawBadArgument;
      move = positionByBookmark(*handle, request->targetBookmark);
      break;
    case kPositionLast: move = moveLast(store, cursor); break;
    case kPositionNumber:
      if (!store.spec().offsetAddressable) return kRawNotOffsetAddressable;
      move = moveToNumber(store, cursor, request->count, directionOf(request->intent));
      break;
    case kPositionPrevious: move = movePrevious(store, cursor); break;
    case kPositionSkip: move = moveSkip(store, cursor, request->count); break;
    case kPositionCurrent: move = moveCurrent(store, cursor); break;
    default: return kRawBadArgument;
  }
  if (move == Move::kRecord) {
    request->count = cursor.number;
    giveBookmark(*handle, *request, handle->fetchBookmark, static_cast<uint32_t>(cursor.number));
  }
  return answerFor(move);
}

int32_t notePosition(CursorRequest* request) {
  OpenHandle* handle = handleOf(request);
  if (handle == nullptr) return kRawBadArgument;
  expireFetchedBookmark(handle);
  uint32_t number = kBookmarkBeforeFirst;
  if (handle->cursor.atRecord()) number = static_cast<uint32_t>(handle->cursor.number);
  if (handle->cursor.where == Cursor::Where::kAfterLast) number = kBookmarkAfterLast;
  giveBookmark(*handle, *request, handle->notedBookmark, number);
  return 0;
}

void overlayPending(OpenHandle& handle, uint8_t* record) {
  OpenHandle::PendingValues& pending = handle.pendingValues;
  for (int32_t column : pending.columns) {
    size_t offset = static_cast<size_t>(handle.store->columnOffset(column));
    std::memcpy(record + offset, pending.bytes.data() + offset,
                static_cast<size_t>(handle.store->column(column).length));
  }
  pending.clear();
}

int32_t addRecord(CursorRequest* request) {
  OpenHandle* handle = handleOf(request);
  if (handle == nullptr) return kRawBadArgument;
  expireFetchedBookmark(handle);
  if (!handle->writable()) return kRawNotOpenForUpdate;
  TableStore& store = *handle->store;
  std::vector<uint8_t> record = store.defaultRecord(Kernel::current().standardMissingValue());
  overlayPending(*handle, record.data());
  int32_t number = store.append(std::move(record));
  store.spec().dateModified = EngineState::now();
  handle->cursor = Cursor{Cursor::Where::kAtRecord, number};
  request->count = number;
  giveBookmark(*handle, *request, handle->fetchBookmark, static_cast<uint32_t>(number));
  return 0;
}

// The handle's current live record; null when there is none.
const uint8_t* currentRecord(const OpenHandle& handle) {
  if (moveCurrent(*handle.store, handle.cursor) != Move::kRecord) return nullptr;
  return handle.store->record(handle.cursor.number);
}

// A value reading's common checks; 0 when the column of the current record
// can be read, with *record pointing at that record.
int32_t readCheck(OpenHandle* handle, int32_t column, uint8_t type, const uint8_t** record) {
  expireFetchedBookmark(handle);
  if (handle == nullptr || !handle->validColumn(column)) return kRawBadArgument;
  if (handle->store->column(column).type != type && type != 0) return kRawBadArgument;
  *record = currentRecord(*handle);
  if (*record == nullptr) return kRawNoRecord;
  return 0;
}

std::string_view storedText(const OpenHandle& handle, const uint8_t* record, int32_t column) {
  const char* at = reinterpret_cast<const char*>(record) + handle.store->columnOffset(column);
  return std::string_view(at, static_cast<size_t>(handle.store->column(column).length));
}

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
  if (!LoadedFormats::current().holds(format, kDisplayFormats)) {
    return kRawFormatNotLoaded;
  }
  std::string text;
  if (handle->store->column(column).type == kNumericColumn) {
    double value;
    std::memcpy(&value, record + handle->store->columnOffset(column), sizeof value);
    text = displayNumber(*format, value);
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
  std::memcpy(value, record + handle->store->columnOffset(column), sizeof *value);
  return 0;
}

int32_t storeValue(OpenHandle* handle, int32_t column, const void* value, int32_t length) {
  expireFetchedBookmark(handle);
  if (handle == nullptr || !handle->validColumn(column)) return kRawBadArgument;
  if (!handle->writable()) return kRawNotOpenForUpdate;
  const ColumnSpec& spec = handle->store->column(column);
  if (length < 0 || (value == nullptr && length > 0)) return kRawBadArgument;
  if (spec.type == kNumericColumn) {
    if (length != static_cast<int32_t>(sizeof(double))) return kRawBadArgument;
  } else if (length > spec.length) {
    return kRawBadArgument;
  }
  OpenHandle::PendingValues& pending = handle->pendingValues;
  pending.bytes.resize(static_cast<size_t>(handle->store->recordLength()));
  pending.stored.resize(static_cast<size_t>(handle->columnCount()));
  uint8_t* at = pending.bytes.data() + handle->store->columnOffset(column);
  std::memset(at, ' ', static_cast<size_t>(spec.length));
  if (length > 0) std::memcpy(at, value, static_cast<size_t>(length));
  if (!pending.stored[static_cast<size_t>(column - 1)]) {
    pending.stored[static_cast<size_t>(column - 1)] = 1;
    pending.columns.push_back(column);
  }
  return 0;
}

// A write to the current record: the handle, or the code to answer.
int32_t changeCheck(OpenHandle* handle) {
  expireFetchedBookmark(handle);
  if (handle == nullptr) return kRawBadArgument;
  if (!handle->writable()) return kRawNotOpenForUpdate;
  if (currentRecord(*handle) == nullptr) return kRawNoRecord;
  return 0;
}

int32_t deleteCurrent(OpenHandle* handle) {
  if (int32_t code = changeCheck(handle)) return code;
  handle->store->remove(handle->cursor.number);
  handle->store->spec().dateModified = EngineState::now();
  return 0;
}

int32_t rewriteCurrent(CursorRequest* request) {
  OpenHandle* handle = handleOf(request);
  if (int32_t code = changeCheck(handle)) return code;
  overlayPending(*handle, handle->store->record(handle->cursor.number));
  handle->store->spec().dateModified = EngineState::now();
  return 0;
}

int32_t releaseRecordLock(CursorRequest*) { return 0; }

}  // namespace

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
