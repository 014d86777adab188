/*
 * Takes values out of a client's row-by-column arrays and stores them into a table's columns, then
 * sums up how the records fared. storeValues passes texts and numbers on as they are, while
 * storeTexts takes one text per column and sends each through storeConverted, which converts it
 * with the column's input format. That conversion writes into the state's single recordBuffer, so
 * ensureRecordBuffer has to succeed first. The cell readers index without checking bounds, so the
 * array sizes must be settled beforehand, which holdsCells and holdsCell can answer.
 */
#include "3_dataset/record_values.h"

#include "2_framework/error_kind_table.h"
#include "2_framework/error_report.h"
#include "3_dataset/error_texts.h"
#include "3_dataset/missing_values.h"
#include "3_dataset/padded_text.h"

namespace qor {

const char* cellText(const ContextArray* array, int32_t row, int32_t column) {
  return elements<char*>(array)[elementIndex(array, row, column)];
}

double numericCell(const ContextArray* values, const ContextArray* codes, int32_t row,
                   int32_t column) {
  // A codes array with no columns counts as no codes at all. Where a code does stand for a missing
  // value it wins, and the cell in values is not read.
  if (codes != nullptr && codes->secondExtent != 0) {
    uint8_t code = elements<uint8_t>(codes)[elementIndex(codes, row, column)];
    double missing;
    if (missingValueForCode(code, &missing)) return missing;
  }
  return elements<double>(values)[elementIndex(values, row, column)];
}

// True exactly when numericCell would go on to read the values array, so a cell needs to exist
// there only then.
bool readsNumericValue(const ContextArray* codes, int32_t row, int32_t column) {
  if (codes == nullptr || codes->secondExtent == 0) return true;
  double missing;
  return !missingValueForCode(elements<uint8_t>(codes)[elementIndex(codes, row, column)],
                              &missing);
}

bool cellUnchanged(const ContextArray* flags, int32_t row, int32_t column) {
  // Without flags every cell counts as changed and gets stored; with flags, only a zero byte
  // leaves the column alone.
  if (flags == nullptr || flags->secondExtent == 0) return false;
  return elements<uint8_t>(flags)[elementIndex(flags, row, column)] == 0;
}

bool holdsCells(const ContextArray* array, int32_t rows, int32_t columns) {
  // Nothing needed is met even by a null array; otherwise larger extents than asked for also pass.
  if (columns == 0 || rows == 0) return true;
  return array != nullptr && array->firstExtent >= rows && array->secondExtent >= columns;
}

bool holdsCell(const ContextArray* array, int32_t row, int32_t column) {
  return array != nullptr && row < array->firstExtent && column < array->secondExtent;
}

EngineCode loadInputFormats(Component* component) {
  DataSetState* state = component->state;
  if (state->informatsLoaded) return kEngineOk;
  EngineCode rc = formats::load(component->owner, state->table, kInputFormats,
                                state->columnNumbers, state->columnCount);
  if (failed(rc)) return rc;
  // Set only after a successful load, so a failed one is tried again at the next call.
  state->informatsLoaded = 1;
  return kEngineOk;
}

MethodResult ensureRecordBuffer(Component* component) {
  DataSetState* state = component->state;
  if (state->recordBuffer != nullptr) return kResultOk;
  // Starting from the numeric length lets one buffer serve both column types. With character
  // columns of 3 and 40 bytes it gets the larger of 40 and kNumericLength. The size is settled
  // once, at the first successful call.
  int32_t longest = kNumericLength;
  for (int32_t i = 0; i < state->columnCount; ++i) {
    const ColumnAttributes& column = state->table->columnAttributes[state->columnNumbers[i] - 1];
    if (column.type == kCharacterColumn && column.length > longest) longest = column.length;
  }
  state->recordBuffer = static_cast<uint8_t*>(poolAllocate(component->pool, longest, kPoolCleared));
  return state->recordBuffer != nullptr ? kResultOk : kResultNoStorage;
}

EngineCode storeConverted(Component* component, InformatRequest* request, int32_t column,
                          const char* text) {
  DataSetState* state = component->state;
  ColumnDescription* description = nullptr;
  EngineCode rc = columns::describe(state->table, column, &description);
  if (failed(rc)) return rc;
  int32_t length = textLength(text);
  // A width of 0 means the format sets none, so the whole text is read: "12.5" gives 4, while a
  // set width of 10 stays 10.
  request->width = description->informatWidth != 0 ? description->informatWidth : length;
  request->decimals = description->informatDecimals;
  request->text = text;
  request->textLength = length;
  request->output = state->recordBuffer;
  // The length converted comes from the record the buffer was sized from, so
  // an engine whose description tells another length cannot overrun it.
  const ColumnAttributes& attributes = state->table->columnAttributes[column - 1];
  bool character = attributes.type == kCharacterColumn;
  request->outputLength = character ? (attributes.length > 0 ? attributes.length : 0) : kNumericLength;
  request->owner = component->owner;
  rc = formats::convertInput(request, description->inputFormat);
  if (failed(rc)) return rc;
  return engine::storeValue(state->table, column, state->recordBuffer, request->outputLength);
}

// Texts and numbers sit in separate arrays, each with its own running index. For columns text,
// number, text the cells are text 0, number 0, text 1. The first failure ends the row, with the
// earlier columns already handed to the engine.
EngineCode storeValues(const DataSetState* state, int32_t row, const WriteInputs& in) {
  int32_t character = 0;
  int32_t numeric = 0;
  for (int32_t i = 0; i < state->columnCount; ++i) {
    int32_t column = state->columnNumbers[i];
    EngineCode rc = kEngineOk;
    if (state->table->columnAttributes[column - 1].type == kCharacterColumn) {
      if (!cellUnchanged(in.changedCharacterValues, row, character)) {
        const char* text = cellText(in.characterValues, row, character);
        rc = engine::storeValue(state->table, column, text, textLength(text));
      }
      // Counts unchanged cells too, or later columns would take their neighbour's value.
      ++character;
    } else {
      if (!cellUnchanged(in.changedNumericValues, row, numeric)) {
        double value = numericCell(in.numericValues, in.missingNumericValues, row, numeric);
        rc = engine::storeValue(state->table, column, &value, kNumericLength);
      }
      ++numeric;
    }
    if (failed(rc)) return rc;
  }
  return kEngineOk;
}

// Numeric columns arrive as texts here as well, so one index j serves the column list, the texts
// and their change flags.
EngineCode storeTexts(Component* component, InformatRequest* request, int32_t row,
                      const WriteInputs& in) {
  const DataSetState* state = component->state;
  for (int32_t j = 0; j < state->columnCount; ++j) {
    if (cellUnchanged(in.changedCharacterValues, row, j)) continue;
    EngineCode rc = storeConverted(component, request, state->columnNumbers[j],
                                   cellText(in.characterValues, row, j));
    if (failed(rc)) return rc;
  }
  return kEngineOk;
}

// A missing record falls to kFailed here, whereas changeStatus reports it as kUnreachable.
RecordStatus positioningStatus(EngineCode rc) {
  switch (maskedCode(rc)) {
    case kRecordLockedByOther: return RecordStatus::kLocked;
    case kNotOffsetAddressable: return RecordStatus::kUnreachable;
    case kRecordNotAvailable: return RecordStatus::kUnavailable;
    default: return RecordStatus::kFailed;
  }
}

// The per-record codes are kept only for a mixed outcome, such as two records done and one failed.
// If all were done the array is emptied and the call succeeds; if none was, it is emptied and
// firstError is raised instead. A failed resize is answered before firstError is looked at.
MethodResult finishRecordStatus(CallContext* ctx, bool anyDone, int32_t failedSome,
                                EngineCode firstError, ContextArray** recordStatus) {
  if (anyDone && failedSome != 0) return kResultOk;
  ServiceResult rc = context::resizeArray(ctx, ElementKind::kInt, 0, recordStatus);
  if (failed(rc) || anyDone) return asMethodResult(rc);
  if (maskedCode(firstError) == kNoRecord)
    return reportErrorText(ctx, kInvalidBookmarkText, kErrorInvalidBookmark);
  return raiseCode(ctx, firstError);
}

RecordStatus changeStatus(EngineCode rc) {
  switch (maskedCode(rc)) {
    case kRecordNotRewritable: return RecordStatus::kLocked;
    case kNoRecord: return RecordStatus::kUnreachable;
    default: return RecordStatus::kFailed;
  }
}

}  // namespace qor
