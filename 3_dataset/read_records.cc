// The read routine: chooses where the block starts, fetches the records and
// converts them into the bind key's arrays.
#include "3_dataset/read_records.h"

#include <cstdint>
#include <cstring>

#include "2_framework/error_kind_table.h"
#include "2_framework/error_report.h"
#include "2_framework/interface_level.h"
#include "3_dataset/bind_keys.h"
#include "3_dataset/cursor_request.h"
#include "3_dataset/dataset_state.h"
#include "3_dataset/error_texts.h"
#include "3_dataset/missing_values.h"

namespace qor {

namespace {

constexpr int32_t kNoRows = 0;
constexpr int64_t kLargestSize = INT32_MAX;

// What every row of a bind key holds. Each row walks the key's columns again,
// so a read takes no storage besides its arrays.
struct KeyShape {
  const Projection* projection = nullptr;  // a user key
  bool storedValues = false;               // keys 0 and 2
  bool formattedTexts = false;             // keys 0 and 3
  bool codesBesideTexts = false;           // key 3 with codes: numeric values fetched for them only
  int32_t textColumns = 0;
  int32_t numericColumns = 0;
  int32_t missingColumns = 0;
};

// The output arrays while they are being made; given back when the read
// leaves without keep(), so no failure path can forget one.
class ReadArrays {
 public:
  ReadArrays(CallContext* ctx, ReadForm form) : ctx_(ctx), form_(form) {}
  ~ReadArrays() {
    if (!kept_) releaseAll();
  }
  ReadArrays(const ReadArrays&) = delete;
  ReadArrays& operator=(const ReadArrays&) = delete;

  // The arrays now belong to the caller.
  void keep() { kept_ = true; }

  ContextArray* text = nullptr;
  ContextArray* numeric = nullptr;
  ContextArray* missing = nullptr;
  ContextArray* bookmarks = nullptr;

  ServiceResult allocate(ElementKind kind, int32_t rows, int32_t columns, ContextArray** out) {
    if (form_ == ReadForm::kLock) return context::allocateArray(ctx_, kind, columns, out);
    return context::allocateMatrix(ctx_, kind, rows, columns, out);
  }

  // Cuts a value array to the rows read; a lock's arrays have no rows to cut.
  ServiceResult shrink(ElementKind kind, int32_t rows, ContextArray** array) {
    if (form_ == ReadForm::kLock || (*array)->firstExtent == rows) return kServiceOk;
    return context::resizeMatrix(ctx_, kind, rows, (*array)->secondExtent, array);
  }

  // Position of value (row, column) in one of the arrays.
  int32_t index(const ContextArray* array, int32_t row, int32_t column) const {
    return form_ == ReadForm::kLock ? column : elementIndex(array, row, column);
  }

 private:
  void releaseAll() {
    release(ElementKind::kDouble, numeric);
    release(ElementKind::kText, text);
    release(ElementKind::kByte, missing);
    if (bookmarks != nullptr) context::freeArray(ctx_, ElementKind::kByte, bookmarks);
    text = numeric = missing = bookmarks = nullptr;
  }

  void release(ElementKind kind, ContextArray* array) {
    if (array == nullptr) return;
    if (form_ == ReadForm::kLock) context::freeArray(ctx_, kind, array);
    else context::freeMatrix(ctx_, kind, array);
  }

  CallContext* ctx_;
  ReadForm form_;
  bool kept_ = false;
};

// A move answered 0 that names no bookmark made no record current (one to a
// bookmark of a place between records, say): it counts as no record, so no
// row is copied or filled from it and no offset counted from it. The ends of
// the table are answered with their own non-negative codes.
EngineCode fetch(CursorRequest* cursor, int32_t mode) {
  cursor->positioningMode = mode;
  EngineCode rc = engine::position(cursor);
  if (rc == kEngineOk && cursor->currentBookmark == nullptr) return engineCodeFor(kNoRecord);
  return rc;
}

bool endsRows(EngineCode rc) {
  uint32_t code = maskedCode(rc);
  return code == kEndOfTable || code == kBeginningOfTable || code == kNoRecord;
}

// An engine failure, or the relative-access text when a newer client asked
// to position by number on a table that cannot do it.
MethodResult engineFailure(CallContext* ctx, const DataSetState* state, EngineCode rc) {
  if (interfaceLevel(ctx) >= 2 && maskedCode(rc) == kNotOffsetAddressable &&
      !state->isOffsetAddressable)
    return reportErrorText(ctx, kRelativeAccessText, kErrorRelativeAccess);
  return raiseCode(ctx, rc);
}

// Whether rows x columns elements of elementSize bytes can be sized in 32 bits.
bool fitsIn32Bits(int64_t rows, int64_t columns, int64_t elementSize) {
  if (rows < 0 || columns < 0) return false;
  if (rows == 0 || columns == 0) return true;
  return rows <= kLargestSize / elementSize / columns;
}

// Whether every array of a read of `rows` rows can be sized (and indexed) in
// 32 bits. A user key is bounded by the columns it was created with, since
// its usable columns are known only once it is prepared.
bool readSizesFit(const DataSetState* state, int32_t bindKey, int32_t flags, int64_t rows) {
  if (rows > kLargestSize) return false;
  if ((flags & kReadBookmarks) && !fitsIn32Bits(rows, state->bookmarkLength, 1)) return false;
  int64_t texts = 0;
  int64_t numerics = 0;
  int64_t codes = state->numericColumnCount;
  switch (bindKey) {
    case kKeyStoredAndFormatted:
      texts = static_cast<int64_t>(state->characterColumnCount) + state->columnCount;
      numerics = state->numericColumnCount;
      break;
    case kKeyStored:
      texts = state->characterColumnCount;
      numerics = state->numericColumnCount;
      break;
    case kKeyFormatted:
      texts = state->columnCount;
      break;
    default: {
      const Projection* projection =
          state->bindKeys != nullptr ? state->bindKeys[bindKey].projection : nullptr;
      codes = 0;
      if (projection != nullptr) texts = numerics = codes = projection->requestedCount;
    }
  }
  if (!(flags & kReadMissingCodes)) codes = 0;
  return fitsIn32Bits(rows, texts, sizeof(char*)) && fitsIn32Bits(rows, numerics, sizeof(double)) &&
         fitsIn32Bits(rows, codes, 1);
}

// Record numbers are counted in 64 bits and kept within the cursor's word:
// past either end no record exists, however far.
int32_t clampedRecordNumber(int64_t number) {
  if (number > INT32_MAX) return INT32_MAX;
  if (number < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(number);
}

const ColumnAttributes& attributesOf(const DataSetState* state, int32_t column) {
  return state->table->columnAttributes[column - 1];
}

// Numeric columns are those of type 1; every other column counts as text,
// as the DataSet's column counts do.
bool isNumeric(const DataSetState* state, int32_t column) {
  return attributesOf(state, column).type == kNumericColumn;
}

// Fills one row of the arrays, one value after the other in the key's order.
class RowFiller {
 public:
  RowFiller(CallContext* ctx, const DataSetState* state, ReadArrays& out, int32_t row, bool codes)
      : ctx_(ctx), state_(state), out_(out), row_(row), codes_(codes) {}

  MethodResult storedText(int32_t column) {
    return putText(column, attributesOf(state_, column).length, false);
  }
  MethodResult formattedText(int32_t column) {
    return putText(column, state_->table->columnDescriptions[column - 1]->formattedLength, true);
  }
  // The value into numericValues, with its code when codes are asked for.
  MethodResult number(int32_t column) {
    return putNumber(column, &elements<double>(out_.numeric)[out_.index(out_.numeric, row_, j_)]);
  }
  // Only the code of the value, for a key that gives numbers as texts.
  MethodResult codeOnly(int32_t column) {
    double scratch;
    return putNumber(column, &scratch);
  }

 private:
  // One text of the current record into the next text element.
  MethodResult putText(int32_t column, int32_t length, bool formatted) {
    char** element = &elements<char*>(out_.text)[out_.index(out_.text, row_, k_++)];
    ServiceResult allocated = context::allocateText(ctx_, length, element);
    if (failed(allocated)) return asMethodResult(allocated);
    EngineCode copied =
        formatted ? engine::copyFormattedText(state_->table, column, length, *element)
                  : engine::copyStoredText(state_->table, column, length, *element);
    if (failed(copied)) return raiseCode(ctx_, copied);
    if (state_->trimCharacterValues) {
      int32_t trimmed = trimmedLength(*element, length);
      if (trimmed != length) {
        ServiceResult resized = context::resizeText(ctx_, trimmed, element);
        if (failed(resized)) return asMethodResult(resized);
        length = trimmed;
      }
    }
    (*element)[length] = '\0';
    return kResultOk;
  }

  MethodResult putNumber(int32_t column, double* value) {
    int32_t index = j_++;
    EngineCode rc = engine::numericValue(state_->table, column, value);
    if (failed(rc)) return raiseCode(ctx_, rc);
    if (!codes_) return kResultOk;
    return missingCode(ctx_, *value,
                       &elements<uint8_t>(out_.missing)[out_.index(out_.missing, row_, index)]);
  }

  CallContext* ctx_;
  const DataSetState* state_;
  ReadArrays& out_;
  int32_t row_;
  bool codes_;
  int32_t k_ = 0;  // next text column
  int32_t j_ = 0;  // next numeric (and code) column
};

MethodResult fillRow(const DataSetState* state, const KeyShape& shape, RowFiller& row) {
  MethodResult rc = kResultOk;
  if (shape.projection != nullptr) {
    const Projection* projection = shape.projection;
    for (int32_t u = 0; u < projection->usableCount && succeeded(rc); ++u) {
      int32_t column = projection->usableColumns[u];
      if (projection->formatted[u]) rc = row.formattedText(column);
      else if (isNumeric(state, column)) rc = row.number(column);
      else rc = row.storedText(column);
    }
    return rc;
  }
  if (shape.storedValues) {
    for (int32_t i = 0; i < state->columnCount && succeeded(rc); ++i) {
      int32_t column = state->columnNumbers[i];
      rc = isNumeric(state, column) ? row.number(column) : row.storedText(column);
    }
  }
  if (shape.formattedTexts) {
    for (int32_t i = 0; i < state->columnCount && succeeded(rc); ++i) {
      int32_t column = state->columnNumbers[i];
      rc = row.formattedText(column);
      if (succeeded(rc) && shape.codesBesideTexts && isNumeric(state, column))
        rc = row.codeOnly(column);
    }
  }
  return rc;
}

// A user key's override formats while a read shows them: the columns' own
// formats go back when the guard ends, after a failed read too, so between
// reads the columns always show their own formats.
class ProjectionShown {
 public:
  explicit ProjectionShown(Component* component) : component_(component) {}
  ~ProjectionShown() {
    if (projection != nullptr) restoreProjection(component_, projection);
  }
  ProjectionShown(const ProjectionShown&) = delete;
  ProjectionShown& operator=(const ProjectionShown&) = delete;

  Projection* projection = nullptr;  // set once its overrides are in place

 private:
  Component* component_;
};

// What a read needs in place before its rows: formats, the projection, the shape.
MethodResult prepareKey(Component* component, CallContext* ctx, int32_t bindKey, bool codes,
                        Projection** projectionOut, KeyShape* shape) {
  DataSetState* state = component->state;
  switch (bindKey) {
    case kKeyStoredAndFormatted:
    case kKeyFormatted: {
      // Both keys retry a load that failed before.
      EngineCode rc = loadDisplayFormats(component);
      if (failed(rc)) return raiseCode(ctx, rc);
      break;
    }
    case kKeyStored:
      break;
    default: {
      Projection* projection = state->bindKeys[bindKey].projection;
      if (bindKey == kKeyNoProjection || projection == nullptr) return kResultOutOfRange;
      if (projection->usableCount == 0) {
        MethodResult rc = prepareProjection(component, ctx, projection);
        if (failed(rc)) return rc;
      } else {
        applyProjection(component, projection);
      }
      *projectionOut = projection;
      shape->projection = projection;
      shape->textColumns = projection->textCount;
      shape->numericColumns = projection->numericCount;
      shape->missingColumns = projection->numericCount;
      return kResultOk;
    }
  }
  state->bindKeys[bindKey].key = bindKey;
  shape->storedValues = bindKey != kKeyFormatted;
  shape->formattedTexts = bindKey != kKeyStored;
  shape->codesBesideTexts = codes && bindKey == kKeyFormatted;
  shape->missingColumns = state->numericColumnCount;
  shape->numericColumns = bindKey == kKeyFormatted ? 0 : state->numericColumnCount;
  shape->textColumns = (bindKey == kKeyFormatted ? 0 : state->characterColumnCount) +
                       (bindKey == kKeyStored ? 0 : state->columnCount);
  return kResultOk;
}

struct ReadPlan {
  bool forward;
  int32_t sequentialMode;
  int32_t rows;
};

// Moves to where the rows start. Sets the mode of the first row fetch, and
// may end the read before any row (rows 0 and *last at an end of the table).
MethodResult position(CallContext* ctx, DataSetState* state, CursorRequest* cursor,
                      int32_t flags, const ContextArray* positionBookmark, int32_t rowsOffset,
                      ReadPlan* plan, int32_t* mode, EngineCode* last) {
  *mode = state->lastDirection;
  if (flags & kReadFromFirst) {
    *mode = kPositionFirst;
  } else if (flags & kReadFromLast) {
    *mode = kPositionLast;
  } else if (elementCount(positionBookmark) != 0) {
    cursor->targetBookmark = elements<uint8_t>(positionBookmark);
    *mode = kPositionBookmark;
  }

  if (rowsOffset != 0 && !(flags & kReadSkip)) {
    // Offset by record number from the chosen start.
    int64_t count = 0;
    if (*mode != kPositionNone) {
      EngineCode rc = fetch(cursor, *mode);
      uint32_t code = maskedCode(rc);
      if (code == kNoRecord && *mode == kPositionPrevious) {
        count = 0;
      } else if (code == kEndOfTable) {
        rc = fetch(cursor, kPositionLast);
        if (failed(rc)) return raiseCode(ctx, rc);
        count = static_cast<int64_t>(cursor->count) + 1;
      } else if (failed(rc)) {
        return engineFailure(ctx, state, rc);
      } else {
        count = cursor->count;
      }
    }
    *mode = kPositionNumber;
    count += rowsOffset;
    cursor->count = clampedRecordNumber(count);
    cursor->intent += plan->forward ? 1 : 2;
    if (count <= 0) {
      plan->rows = kNoRows;
      *last = engineCodeFor(kBeginningOfTable);
    }
  } else if (rowsOffset != 0) {
    // Skip that many records from the current position.
    EngineCode rc = fetch(cursor, *mode);
    if (failed(rc)) return raiseCode(ctx, rc);
    if (rowsOffset > 0) {
      cursor->count = rowsOffset - 1;
      rc = fetch(cursor, kPositionSkip);
      if (maskedCode(rc) == kEndOfTable) {
        plan->rows = kNoRows;
        *last = engineCodeFor(kEndOfTable);
      } else if (failed(rc)) {
        return raiseCode(ctx, rc);
      }
    } else {
      for (int64_t i = 0; i < -static_cast<int64_t>(rowsOffset); ++i) {
        rc = fetch(cursor, kPositionPrevious);
        uint32_t code = maskedCode(rc);
        if (code == kNoRecord || code == kBeginningOfTable) {
          plan->rows = kNoRows;
          *last = engineCodeFor(kBeginningOfTable);
          break;
        }
        if (failed(rc)) return raiseCode(ctx, rc);
      }
    }
    *mode = kPositionCurrent;
  } else if (*mode == kPositionNone || *mode == kPositionPrevious || *mode == kPositionNext) {
    // No explicit start: continue in this read's direction.
    *mode = plan->sequentialMode;
    if (state->lastDirection == kNoDirection && !plan->forward) {
      plan->rows = kNoRows;
      *last = engineCodeFor(kBeginningOfTable);
    } else if (state->lastDirection != kNoDirection &&
               state->lastDirection != plan->sequentialMode) {
      *mode = kPositionCurrent;
    }
  }
  state->lastDirection = plan->sequentialMode;
  return kResultOk;
}

MethodResult readRows(CallContext* ctx, DataSetState* state, CursorRequest* cursor,
                      int32_t flags, const ReadPlan& plan, int32_t mode, const KeyShape& shape,
                      ReadArrays& out, ReadResult* result, EngineCode* last) {
  bool codes = (flags & kReadMissingCodes) != 0;
  for (int32_t row = 0; row < plan.rows; ++row) {
    EngineCode rc = fetch(cursor, mode);
    if (endsRows(rc) && mode == kPositionCurrent) {
      // Nothing is current: start from the end the read moves away from.
      mode = plan.forward ? kPositionFirst : kPositionLast;
      rc = fetch(cursor, mode);
    }
    *last = rc;
    if (endsRows(rc)) return kResultOk;
    if (failed(rc)) return engineFailure(ctx, state, rc);
    mode = plan.sequentialMode;
    // The engine's bookmark lasts only until its next call: copy it now.
    if (flags & kReadBookmarks)
      std::memcpy(elements<uint8_t>(out.bookmarks) + row * state->bookmarkLength,
                  cursor->currentBookmark, static_cast<size_t>(state->bookmarkLength));
    RowFiller filler(ctx, state, out, row, codes);
    MethodResult filled = fillRow(state, shape, filler);
    if (failed(filled)) return filled;
    result->rowsRead = row + 1;
  }
  return kResultOk;
}

}  // namespace

MethodResult readRoutine(Component* component, CallContext* ctx, int32_t flags, int32_t bindKey,
                         const ContextArray* positionBookmark, int32_t numberRowsToRead,
                         int32_t rowsOffset, ReadForm form, ReadResult* result) {
  DataSetState* state = component->state;
  *result = ReadResult{};
  if (!hasOpenTable(state)) return kResultNotEntered;
  if (!bindKeyIssued(state, bindKey)) return kResultOutOfRange;
  if (bindKey == kKeyReserved) return kResultBadBindKey;
  // A start bookmark is read for bookmarkLength bytes.
  int32_t givenBookmark = elementCount(positionBookmark);
  if (givenBookmark != 0 && givenBookmark < state->bookmarkLength) return kResultOutOfRange;

  ReadPlan plan;
  plan.forward = numberRowsToRead > 0;
  plan.sequentialMode = plan.forward ? kPositionNext : kPositionPrevious;
  int64_t rows = numberRowsToRead < 0 ? -static_cast<int64_t>(numberRowsToRead) : numberRowsToRead;
  if (!readSizesFit(state, bindKey, flags, rows)) return kResultOutOfRange;
  plan.rows = static_cast<int32_t>(rows);
  if (failed(ensureBindKeys(component))) return raiseCode(ctx, kResultNoStorage);

  ReadArrays out(ctx, form);
  bool wantBookmarks = (flags & kReadBookmarks) != 0;
  MethodResult rc = asMethodResult(context::allocateArray(
      ctx, ElementKind::kByte, wantBookmarks ? plan.rows * state->bookmarkLength : 0,
      &out.bookmarks));
  if (failed(rc)) return rc;

  CursorRequest cursor = cursorRequest(state->table, kIntentRead);
  state->recordLocked = 0;
  int32_t mode = 0;
  EngineCode last = kEngineOk;
  rc = position(ctx, state, &cursor, flags, positionBookmark, rowsOffset, &plan, &mode, &last);
  if (failed(rc)) return rc;

  bool codes = (flags & kReadMissingCodes) != 0;
  {
    ProjectionShown shown(component);
    KeyShape shape;
    rc = prepareKey(component, ctx, bindKey, codes, &shown.projection, &shape);
    if (succeeded(rc))
      rc = asMethodResult(
          out.allocate(ElementKind::kDouble, plan.rows, shape.numericColumns, &out.numeric));
    if (succeeded(rc))
      rc = asMethodResult(
          out.allocate(ElementKind::kText, plan.rows, shape.textColumns, &out.text));
    if (succeeded(rc))
      rc = asMethodResult(out.allocate(ElementKind::kByte, codes ? plan.rows : 0,
                                       codes ? shape.missingColumns : 0, &out.missing));
    if (succeeded(rc))
      rc = readRows(ctx, state, &cursor, flags, plan, mode, shape, out, result, &last);
  }

  if (succeeded(rc)) {
    uint32_t code = maskedCode(last);
    if (code == kEndOfTable) result->status = kReadEndedAtEnd;
    if (code == kBeginningOfTable) result->status = kReadEndedAtBeginning;
    // A record that is gone ends the rows as the ends of the table do.
    if (code == kNoRecord) result->status = plan.forward ? kReadEndedAtEnd : kReadEndedAtBeginning;
    // Every array holds exactly the rows read, also when positioning left none
    // to read: the bookmarks were sized before it, for the rows asked for.
    int32_t done = result->rowsRead;
    rc = asMethodResult(out.shrink(ElementKind::kDouble, done, &out.numeric));
    if (succeeded(rc)) rc = asMethodResult(out.shrink(ElementKind::kText, done, &out.text));
    if (succeeded(rc) && codes)
      rc = asMethodResult(out.shrink(ElementKind::kByte, done, &out.missing));
    if (succeeded(rc) && wantBookmarks &&
        out.bookmarks->firstExtent != done * state->bookmarkLength)
      rc = asMethodResult(context::resizeArray(ctx, ElementKind::kByte,
                                               done * state->bookmarkLength, &out.bookmarks));
  }
  if (failed(rc)) {
    result->status = 0;
    result->rowsRead = 0;
    return rc;
  }
  out.keep();
  result->characterValues = out.text;
  result->numericValues = out.numeric;
  result->missingNumericValues = out.missing;
  result->bookmarks = out.bookmarks;
  return kResultOk;
}

MethodResult ReadRecords(Component* component, CallContext* ctx, int32_t flags, int32_t bindKey,
                         const ContextArray* positionBookmark, int32_t numberRowsToRead,
                         int32_t rowsOffset, ContextArray** characterValues,
                         ContextArray** numericValues, ContextArray** missingNumericValues,
                         ContextArray** bookmarks, int32_t* status) {
  *status = 0;
  ReadResult result;
  MethodResult rc = readRoutine(component, ctx, flags, bindKey, positionBookmark,
                                numberRowsToRead, rowsOffset, ReadForm::kBlock, &result);
  if (failed(rc)) return rc;
  *characterValues = result.characterValues;
  *numericValues = result.numericValues;
  *missingNumericValues = result.missingNumericValues;
  *bookmarks = result.bookmarks;
  *status = result.status;
  return kResultOk;
}

MethodResult ReadRecords_2(Component* component, CallContext* ctx, int32_t flags, int32_t bindKey,
                           const ContextArray* positionBookmark, int32_t numberRowsToRead,
                           int32_t rowsOffset, ContextArray** characterValues,
                           ContextArray** numericValues, ContextArray** missingNumericValues,
                           ContextArray** bookmarks, int32_t* status) {
  return ReadRecords(component, ctx, flags, bindKey, positionBookmark, numberRowsToRead,
                     rowsOffset, characterValues, numericValues, missingNumericValues, bookmarks,
                     status);
}

}  // namespace qor
