// The read routine: chooses where the block starts, fetches the records and
// converts them into the bind key's arrays.
#include "dataset/read_records.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "dataset/bind_keys.h"
#include "dataset/dataset_state.h"
#include "dataset/error_texts.h"
#include "dataset/missing_values.h"

namespace qor {

namespace {

// With this row count readRows fetches nothing, while the arrays are still made, with zero rows.
constexpr int32_t kNoRows = 0;

// One value of a row, in the order the bind key returns them.
enum class Step : uint8_t { kStoredText, kFormattedText, kNumeric, kMissingCodeOnly };

// fillRow carries the steps out in plan order, and that order decides which output column a value
// lands in.
struct ColumnStep {
  Step step;
  int32_t column;  // engine number
  int32_t length;  // text length: stored or formatted
};

// Widths of the output arrays. They must agree with the steps planned for the same key, because
// fillRow counts its way through the columns without checking them against the widths.
struct KeyShape {
  int32_t textColumns = 0;
  int32_t numericColumns = 0;
  int32_t missingColumns = 0;
};

// The output arrays while they are being made; given back unless stored.
class ReadArrays {
 public:
  ReadArrays(CallContext* ctx, ReadForm form) : ctx_(ctx), form_(form) {}

  ContextArray* text = nullptr;
  ContextArray* numeric = nullptr;
  ContextArray* missing = nullptr;
  ContextArray* bookmarks = nullptr;

  // In the lock form the row count is ignored and the array has one element per column.
  int32_t allocate(ElementKind kind, int32_t rows, int32_t columns, ContextArray** out) {
    if (form_ == ReadForm::kLock) return context::allocateArray(ctx_, kind, columns, out);
    return context::allocateMatrix(ctx_, kind, rows, columns, out);
  }

  // Keeps the column count. It works on matrices, so readRoutine calls it for block reads only.
  int32_t shrink(ElementKind kind, int32_t rows, ContextArray** array) {
    return context::resizeMatrix(ctx_, kind, rows, (*array)->secondExtent, array);
  }

  // The bookmarks are one-dimensional in both forms and so bypass release(). The class has no
  // destructor that frees, so failing paths must call this; the cleared pointers make a second
  // call harmless.
  void releaseAll() {
    release(ElementKind::kDouble, numeric);
    release(ElementKind::kText, text);
    release(ElementKind::kByte, missing);
    if (bookmarks != nullptr) context::freeArray(ctx_, ElementKind::kByte, bookmarks);
    text = numeric = missing = bookmarks = nullptr;
  }

  // Position of value (row, column) in one of the arrays.
  int32_t index(const ContextArray* array, int32_t row, int32_t column) const {
    return form_ == ReadForm::kLock ? column : elementIndex(array, row, column);
  }

 private:
  void release(ElementKind kind, ContextArray* array) {
    if (array == nullptr) return;
    // Must mirror the choice made in allocate.
    if (form_ == ReadForm::kLock) context::freeArray(ctx_, kind, array);
    else context::freeMatrix(ctx_, kind, array);
  }

  CallContext* ctx_;
  ReadForm form_;
};

int32_t fetch(CursorRequest* cursor, int32_t mode) {
  cursor->positioningMode = mode;
  return engine::position(cursor);
}

// These codes end a read normally, with a status, where other negative codes are raised as errors.
bool endsRows(int32_t rc) {
  uint32_t code = maskedCode(rc);
  return code == kEndOfTable || code == kBeginningOfTable || code == kNoRecord;
}

// An engine failure, or the relative-access text when a newer client asked
// to position by number on a table that cannot do it.
int32_t engineFailure(CallContext* ctx, const DataSetState* state, int32_t rc) {
  // The text is used only if the client level, the engine's code and the table's own flag all
  // agree; otherwise the engine's code is raised as it is.
  if (interfaceLevel(ctx) >= 2 && maskedCode(rc) == kNotOffsetAddressable &&
      !state->isOffsetAddressable)
    return reportErrorText(ctx, kRelativeAccessText, kErrorRelativeAccess);
  return raiseCode(ctx, rc);
}

// Engine column numbers start at 1, the attribute array at 0.
const ColumnAttributes& attributesOf(const DataSetState* state, int32_t column) {
  return state->table->columnAttributes[column - 1];
}

int32_t formattedLengthOf(const DataSetState* state, int32_t column) {
  return state->table->columnDescriptions[column - 1]->formattedLength;
}

void planStoredValues(const DataSetState* state, std::vector<ColumnStep>* plan) {
  for (int32_t i = 0; i < state->columnCount; ++i) {
    int32_t column = state->columnNumbers[i];
    const ColumnAttributes& attributes = attributesOf(state, column);
    if (attributes.type == kCharacterColumn)
      plan->push_back({Step::kStoredText, column, attributes.length});
    else
      plan->push_back({Step::kNumeric, column, 8});
  }
}

// A formatted text carries no number, so when codes are wanted a numeric column gets a second step
// that yields just its code.
void planFormattedValues(const DataSetState* state, bool codes, std::vector<ColumnStep>* plan) {
  for (int32_t i = 0; i < state->columnCount; ++i) {
    int32_t column = state->columnNumbers[i];
    plan->push_back({Step::kFormattedText, column, formattedLengthOf(state, column)});
    if (codes && attributesOf(state, column).type == kNumericColumn)
      plan->push_back({Step::kMissingCodeOnly, column, 8});
  }
}

// Relies on usableColumns, so prepareKey prepares or applies the projection first.
void planProjection(const DataSetState* state, const Projection* projection,
                    std::vector<ColumnStep>* plan) {
  for (int32_t u = 0; u < projection->usableCount; ++u) {
    int32_t column = projection->usableColumns[u];
    const ColumnAttributes& attributes = attributesOf(state, column);
    if (projection->formatted[u])
      plan->push_back({Step::kFormattedText, column, formattedLengthOf(state, column)});
    else if (attributes.type == kCharacterColumn)
      plan->push_back({Step::kStoredText, column, attributes.length});
    else
      plan->push_back({Step::kNumeric, column, 8});
  }
}

// One text value of the current record into element `index` of `array`.
int32_t putText(CallContext* ctx, const DataSetState* state, const ColumnStep& step,
                ContextArray* array, int32_t index) {
  // The text is allocated directly in the array's element, so after a failure it is still reached
  // through the array that readRoutine gives back.
  char** element = &elements<char*>(array)[index];
  int32_t rc = context::allocateText(ctx, step.length, element);
  if (rc != 0) return rc;
  rc = step.step == Step::kStoredText
           ? engine::copyStoredText(state->table, step.column, step.length, *element)
           : engine::copyFormattedText(state->table, step.column, step.length, *element);
  if (rc < 0) return raiseCode(ctx, rc);
  int32_t length = step.length;
  if (state->trimCharacterValues) {
    // A text of length 12 trimmed to 5 is resized to 5, and its closing zero goes to index 5.
    int32_t trimmed = trimmedLength(*element, length);
    if (trimmed != length) {
      rc = context::resizeText(ctx, trimmed, element);
      if (rc != 0) return rc;
      length = trimmed;
    }
  }
  (*element)[length] = '\0';
  return 0;
}

// Text and numeric values have separate running columns, k and j. A plan of text, number, text
// fills text columns 0 and 1 and numeric column 0.
int32_t fillRow(CallContext* ctx, const DataSetState* state, const std::vector<ColumnStep>& plan,
                ReadArrays& out, int32_t row, bool codes) {
  int32_t k = 0;
  int32_t j = 0;
  for (const ColumnStep& step : plan) {
    int32_t rc = 0;
    switch (step.step) {
      case Step::kStoredText:
      case Step::kFormattedText:
        rc = putText(ctx, state, step, out.text, out.index(out.text, row, k++));
        break;
      case Step::kNumeric:
      case Step::kMissingCodeOnly: {
        // A code-only step has no place in the numeric array, but missingCode still needs the
        // value.
        double scratch;
        double* value = step.step == Step::kNumeric
                            ? &elements<double>(out.numeric)[out.index(out.numeric, row, j)]
                            : &scratch;
        rc = engine::numericValue(state->table, step.column, value);
        if (rc < 0) return raiseCode(ctx, rc);
        // A positive engine result is no failure; left in rc it would end the row below.
        rc = 0;
        if (codes)
          rc = missingCode(ctx, *value,
                           &elements<uint8_t>(out.missing)[out.index(out.missing, row, j)]);
        // Advances for code-only steps too, which keeps the codes in step with their numeric
        // columns.
        ++j;
        break;
      }
    }
    if (rc != 0) return rc;
  }
  return 0;
}

// What a read needs in place before its rows: formats, the projection, the plan.
int32_t prepareKey(Component* component, CallContext* ctx, int32_t bindKey, bool codes,
                   Projection** projectionOut, KeyShape* shape, std::vector<ColumnStep>* plan) {
  DataSetState* state = component->state;
  switch (bindKey) {
    case kKeyStoredAndFormatted:
    case kKeyFormatted: {
      // Both keys retry a load that failed before.
      int32_t rc = loadDisplayFormats(component);
      if (rc < 0) return raiseCode(ctx, rc);
      break;
    }
    case kKeyStored:
      break;
    default: {
      Projection* projection = state->bindKeys[bindKey].projection;
      // The key is within range here, but its slot may hold no projection.
      if (bindKey == kKeyNoProjection || projection == nullptr) return kResultOutOfRange;
      // No usable columns means that the projection has not been prepared yet; a prepared one is
      // just applied again.
      if (projection->usableCount == 0) {
        int32_t rc = prepareProjection(component, ctx, projection);
        if (rc != 0) return rc;
      } else {
        applyProjection(component, projection);
      }
      *projectionOut = projection;
      // One code belongs to each stored numeric value; planProjection adds no code step for a
      // formatted column.
      shape->textColumns = projection->textCount;
      shape->numericColumns = projection->numericCount;
      shape->missingColumns = projection->numericCount;
      planProjection(state, projection, plan);
      return 0;
    }
  }
  state->bindKeys[bindKey].key = bindKey;
  // Stored values come before formatted ones. With both, the numeric steps already yield the
  // codes; code-only steps on top would push j past the array's width.
  if (bindKey != kKeyFormatted) planStoredValues(state, plan);
  if (bindKey != kKeyStored) planFormattedValues(state, codes && bindKey == kKeyFormatted, plan);
  shape->missingColumns = state->numericColumnCount;
  shape->numericColumns = bindKey == kKeyFormatted ? 0 : state->numericColumnCount;
  // With 2 character and 4 numeric columns the stored key has 2 texts and 4 numbers, the formatted
  // key 6 texts and no numbers, and the combined key 8 texts and 4 numbers.
  shape->textColumns = (bindKey == kKeyFormatted ? 0 : state->characterColumnCount) +
                       (bindKey == kKeyStored ? 0 : state->columnCount);
  return 0;
}

// The direction and size of a read. position may cut rows to zero, so the value arrays are sized
// after it has run.
struct ReadPlan {
  bool forward;
  int32_t sequentialMode;
  int32_t rows;
};

// Moves to where the rows start. Sets the mode of the first row fetch, and
// may end the read before any row (rows 0 and *last at an end of the table).
int32_t position(CallContext* ctx, DataSetState* state, CursorRequest* cursor, int32_t flags,
                 const ContextArray* positionBookmark, int32_t rowsOffset, ReadPlan* plan,
                 int32_t* mode, int32_t* last) {
  *mode = state->lastDirection;
  // The first flag wins over the last flag, and both win over a bookmark. Without any of them the
  // mode stays the direction of the previous read.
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
    int32_t count = 0;
    // Without a start nothing is fetched and count stays 0, so the offset itself is the record
    // number.
    if (*mode != kPositionNone) {
      int32_t rc = fetch(cursor, *mode);
      uint32_t code = maskedCode(rc);
      // Stepping back from the start found no record, so the offset counts from 0, just before the
      // first one.
      if (code == kNoRecord && *mode == kPositionPrevious) {
        count = 0;
      } else if (code == kEndOfTable) {
        // Past the end the offset counts from one beyond the last record: if that is number 10, an
        // offset of -1 gives 11 - 1 = 10.
        rc = fetch(cursor, kPositionLast);
        if (rc < 0) return raiseCode(ctx, rc);
        count = cursor->count + 1;
      } else if (rc < 0) {
        return engineFailure(ctx, state, rc);
      } else {
        count = cursor->count;
      }
    }
    *mode = kPositionNumber;
    count += rowsOffset;
    cursor->count = count;
    // readRows fetches with this same cursor, so the changed intent applies there too.
    cursor->intent += plan->forward ? 1 : 2;
    // A number before the first record ends the read here. One beyond the table is not tested; the
    // first row fetch meets it.
    if (count <= 0) {
      plan->rows = kNoRows;
      *last = static_cast<int32_t>(kBeginningOfTable);
    }
  } else if (rowsOffset != 0) {
    // Skip that many records from the current position.
    int32_t rc = fetch(cursor, *mode);
    if (rc < 0) return raiseCode(ctx, rc);
    if (rowsOffset > 0) {
      // An offset of 3 asks the engine for a count of 2.
      cursor->count = rowsOffset - 1;
      rc = fetch(cursor, kPositionSkip);
      if (maskedCode(rc) == kEndOfTable) {
        plan->rows = kNoRows;
        *last = static_cast<int32_t>(kEndOfTable);
      } else if (rc < 0) {
        return raiseCode(ctx, rc);
      }
    } else {
      // Backward skips go one record at a time: -3 makes three fetches, fewer if the beginning is
      // met.
      for (int32_t i = 0; i < -rowsOffset; ++i) {
        rc = fetch(cursor, kPositionPrevious);
        uint32_t code = maskedCode(rc);
        if (code == kNoRecord || code == kBeginningOfTable) {
          plan->rows = kNoRows;
          *last = static_cast<int32_t>(kBeginningOfTable);
          break;
        }
        if (rc < 0) return raiseCode(ctx, rc);
      }
    }
    *mode = kPositionCurrent;
  } else if (*mode == kPositionNone || *mode == kPositionPrevious || *mode == kPositionNext) {
    // No explicit start: continue in this read's direction.
    *mode = plan->sequentialMode;
    // A backward read with no earlier direction has nothing to return. A change of direction
    // starts at the current record: after a forward read that stopped on record 3, a backward read
    // returns 3 and then 2.
    if (state->lastDirection == kNoDirection && !plan->forward) {
      plan->rows = kNoRows;
      *last = static_cast<int32_t>(kBeginningOfTable);
    } else if (state->lastDirection != kNoDirection &&
               state->lastDirection != plan->sequentialMode) {
      *mode = kPositionCurrent;
    }
  }
  // Recorded even if no rows will be read, but not when positioning failed, as those paths return
  // earlier.
  state->lastDirection = plan->sequentialMode;
  return 0;
}

// The first fetch uses the mode chosen by position; later ones follow the sequential mode.
int32_t readRows(CallContext* ctx, DataSetState* state, CursorRequest* cursor, int32_t flags,
                 const ReadPlan& plan, int32_t mode, const std::vector<ColumnStep>& steps,
                 ReadArrays& out, ReadResult* result, int32_t* last) {
  bool codes = (flags & kReadMissingCodes) != 0;
  for (int32_t row = 0; row < plan.rows; ++row) {
    int32_t rc = fetch(cursor, mode);
    if (endsRows(rc) && mode == kPositionCurrent) {
      // Nothing is current: start from the end the read moves away from.
      mode = plan.forward ? kPositionFirst : kPositionLast;
      rc = fetch(cursor, mode);
    }
    *last = rc;
    // The end code stays in *last, from which readRoutine derives the status; rows already filled
    // are kept.
    if (endsRows(rc)) return 0;
    if (rc < 0) return engineFailure(ctx, state, rc);
    mode = plan.sequentialMode;
    // Bookmarks lie end to end: with a length of 8, row 2 starts at byte 16.
    if (flags & kReadBookmarks)
      std::memcpy(elements<uint8_t>(out.bookmarks) + row * state->bookmarkLength,
                  cursor->currentBookmark, static_cast<size_t>(state->bookmarkLength));
    // A pointer, not a copy; LockRecord copies the bytes out before it returns.
    result->lastBookmark = cursor->currentBookmark;
    rc = fillRow(ctx, state, steps, out, row, codes);
    if (rc != 0) return rc;
    // Raised after the row is complete, so a partly filled row is never counted.
    result->rowsRead = row + 1;
  }
  return 0;
}

}  // namespace

// The order matters: position can reduce the rows, prepareKey supplies the widths, and only then
// can the value arrays be made. The projection is taken off again before the outcome is examined.
int32_t readRoutine(Component* component, CallContext* ctx, int32_t flags, int32_t bindKey,
                    const ContextArray* positionBookmark, int32_t numberRowsToRead,
                    int32_t rowsOffset, ReadForm form, ReadResult* result) {
  DataSetState* state = component->state;
  *result = ReadResult{};
  // prepareKey indexes the bind keys with this number.
  if (bindKey < 0 || bindKey >= state->bindKeyCount) return kResultOutOfRange;
  if (bindKey == kKeyReserved) return kResultBadBindKey;
  // A start bookmark is read for bookmarkLength bytes.
  int32_t givenBookmark = elementCount(positionBookmark);
  // An empty bookmark means that none was given; bytes beyond bookmarkLength are ignored.
  if (givenBookmark != 0 && givenBookmark < state->bookmarkLength) return kResultOutOfRange;

  ReadPlan plan;
  // The sign gives the direction: -3 reads three records backward. Zero counts as backward with no
  // rows.
  plan.forward = numberRowsToRead > 0;
  plan.sequentialMode = plan.forward ? kPositionNext : kPositionPrevious;
  plan.rows = std::abs(numberRowsToRead);
  if (ensureBindKeys(component) != 0) return raiseCode(ctx, kResultNoStorage);

  ReadArrays out(ctx, form);
  bool wantBookmarks = (flags & kReadBookmarks) != 0;
  int32_t rc = context::allocateArray(ctx, ElementKind::kByte,
                                      wantBookmarks ? plan.rows * state->bookmarkLength : 0,
                                      &out.bookmarks);
  if (rc != 0) return rc;

  CursorRequest cursor{};
  cursor.table = state->table;
  cursor.intent = kIntentRead;
  // Once its arguments are accepted, a read gives up the earlier lock, even if it fails later.
  // LockRecord sets the flag again after a successful fetch.
  state->recordLocked = 0;
  int32_t mode = 0;
  int32_t last = 0;
  rc = position(ctx, state, &cursor, flags, positionBookmark, rowsOffset, &plan, &mode, &last);
  if (rc != 0) {
    out.releaseAll();
    return rc;
  }

  bool codes = (flags & kReadMissingCodes) != 0;
  Projection* projection = nullptr;
  KeyShape shape;
  std::vector<ColumnStep> steps;
  rc = prepareKey(component, ctx, bindKey, codes, &projection, &shape, &steps);
  if (rc == 0) rc = out.allocate(ElementKind::kDouble, plan.rows, shape.numericColumns, &out.numeric);
  if (rc == 0) rc = out.allocate(ElementKind::kText, plan.rows, shape.textColumns, &out.text);
  if (rc == 0)
    rc = out.allocate(ElementKind::kByte, codes ? plan.rows : 0, codes ? shape.missingColumns : 0,
                      &out.missing);
  if (rc == 0) rc = readRows(ctx, state, &cursor, flags, plan, mode, steps, out, result, &last);
  // Between reads the columns always show their own formats, also after a failed read.
  if (projection != nullptr) restoreProjection(component, projection);

  if (rc == 0) {
    uint32_t code = maskedCode(last);
    // A block filled completely gets no end status, even if it stopped on the last record; a
    // further read in the same direction reports the end.
    if (code == kEndOfTable) result->status = kReadEndedAtEnd;
    if (code == kBeginningOfTable) result->status = kReadEndedAtBeginning;
    // A record that is gone ends the rows as the ends of the table do.
    if (code == kNoRecord) result->status = plan.forward ? kReadEndedAtEnd : kReadEndedAtBeginning;
    // If 10 rows were asked for and 4 were left, the matrices shrink to 4 rows. A lock read has no
    // row dimension to shrink.
    if (result->status != 0 && result->rowsRead < plan.rows && form == ReadForm::kBlock) {
      rc = out.shrink(ElementKind::kDouble, result->rowsRead, &out.numeric);
      if (rc == 0) rc = out.shrink(ElementKind::kText, result->rowsRead, &out.text);
      if (rc == 0 && codes) rc = out.shrink(ElementKind::kByte, result->rowsRead, &out.missing);
      if (rc == 0 && wantBookmarks)
        rc = context::resizeArray(ctx, ElementKind::kByte,
                                  result->rowsRead * state->bookmarkLength, &out.bookmarks);
    }
  }
  // Also reached when shrinking failed, after rows were read; the counters are cleared so that the
  // caller sees no partial result.
  if (rc != 0) {
    out.releaseAll();
    result->status = 0;
    result->rowsRead = 0;
    result->lastBookmark = nullptr;
    return rc;
  }
  // From here the caller owns the arrays.
  result->characterValues = out.text;
  result->numericValues = out.numeric;
  result->missingNumericValues = out.missing;
  result->bookmarks = out.bookmarks;
  return 0;
}

int32_t ReadRecords(Component* component, CallContext* ctx, int32_t flags, int32_t bindKey,
                    const ContextArray* positionBookmark, int32_t numberRowsToRead,
                    int32_t rowsOffset, ContextArray** characterValues,
                    ContextArray** numericValues, ContextArray** missingNumericValues,
                    ContextArray** bookmarks, int32_t* status) {
  *status = 0;
  // The array outputs are written on success only; status is already cleared by then.
  ReadResult result;
  int32_t rc = readRoutine(component, ctx, flags, bindKey, positionBookmark, numberRowsToRead,
                           rowsOffset, ReadForm::kBlock, &result);
  if (rc != 0) return rc;
  *characterValues = result.characterValues;
  *numericValues = result.numericValues;
  *missingNumericValues = result.missingNumericValues;
  *bookmarks = result.bookmarks;
  *status = result.status;
  return 0;
}

int32_t ReadRecords_2(Component* component, CallContext* ctx, int32_t flags, int32_t bindKey,
                      const ContextArray* positionBookmark, int32_t numberRowsToRead,
                      int32_t rowsOffset, ContextArray** characterValues,
                      ContextArray** numericValues, ContextArray** missingNumericValues,
                      ContextArray** bookmarks, int32_t* status) {
  return ReadRecords(component, ctx, flags, bindKey, positionBookmark, numberRowsToRead,
                     rowsOffset, characterValues, numericValues, missingNumericValues, bookmarks,
                     status);
}

}  // namespace qor
