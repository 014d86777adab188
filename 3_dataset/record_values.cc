#include "3_dataset/record_values.h"

#include "2_framework/error_kind_table.h"
#include "2_framework/error_report.h"
#include "3_dataset/error_texts.h"
#include "3_dataset/missing_values.h"
#include "3_dataset/padded_text.h"

namespace qor {

namespace {
constexpr int32_t kRecordLocked = 6;
constexpr int32_t kRecordUnreachable = 8;
constexpr int32_t kRecordUnavailable = 9;
}  // namespace

const char* cellText(const ContextArray* array, int32_t row, int32_t column) {
  return elements<char*>(array)[elementIndex(array, row, column)];
}

double numericCell(const ContextArray* values, const ContextArray* codes, int32_t row,
                   int32_t column) {
  if (codes != nullptr && codes->secondExtent != 0) {
    uint8_t code = elements<uint8_t>(codes)[elementIndex(codes, row, column)];
    double missing;
    if (missingValueForCode(code, &missing)) return missing;
  }
  return elements<double>(values)[elementIndex(values, row, column)];
}

bool readsNumericValue(const ContextArray* codes, int32_t row, int32_t column) {
  if (codes == nullptr || codes->secondExtent == 0) return true;
  double missing;
  return !missingValueForCode(elements<uint8_t>(codes)[elementIndex(codes, row, column)],
                              &missing);
}

bool cellUnchanged(const ContextArray* flags, int32_t row, int32_t column) {
  if (flags == nullptr || flags->secondExtent == 0) return false;
  return elements<uint8_t>(flags)[elementIndex(flags, row, column)] == 0;
}

bool holdsCells(const ContextArray* array, int32_t rows, int32_t columns) {
  if (columns == 0 || rows == 0) return true;
  return array != nullptr && array->firstExtent >= rows && array->secondExtent >= columns;
}

bool holdsCell(const ContextArray* array, int32_t row, int32_t column) {
  return array != nullptr && row < array->firstExtent && column < array->secondExtent;
}

int32_t loadInputFormats(Component* component) {
  DataSetState* state = component->state;
  if (state->informatsLoaded) return 0;
  int32_t rc = formats::load(component->owner, state->table, kInputFormats, state->columnNumbers,
                             state->columnCount);
  if (rc < 0) return rc;
  state->informatsLoaded = 1;
  return 0;
}

int32_t ensureRecordBuffer(Component* component) {
  DataSetState* state = component->state;
  if (state->recordBuffer != nullptr) return 0;
  int32_t longest = kNumericLength;
  for (int32_t i = 0; i < state->columnCount; ++i) {
    const ColumnAttributes& column = state->table->columnAttributes[state->columnNumbers[i] - 1];
    if (column.type == kCharacterColumn && column.length > longest) longest = column.length;
  }
  state->recordBuffer = static_cast<uint8_t*>(poolAllocate(component->pool, longest, kPoolCleared));
  return state->recordBuffer != nullptr ? 0 : kResultNoStorage;
}

int32_t storeConverted(Component* component, InformatRequest* request, int32_t column,
                       const char* text) {
  DataSetState* state = component->state;
  ColumnDescription* description = nullptr;
  int32_t rc = columns::describe(state->table, column, &description);
  if (rc < 0) return rc;
  int32_t length = textLength(text);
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
  if (rc < 0) return rc;
  return engine::storeValue(state->table, column, state->recordBuffer, request->outputLength);
}

int32_t storeValues(const DataSetState* state, int32_t row, const WriteInputs& in) {
  int32_t character = 0;
  int32_t numeric = 0;
  for (int32_t i = 0; i < state->columnCount; ++i) {
    int32_t column = state->columnNumbers[i];
    int32_t rc = 0;
    if (state->table->columnAttributes[column - 1].type == kCharacterColumn) {
      if (!cellUnchanged(in.changedCharacterValues, row, character)) {
        const char* text = cellText(in.characterValues, row, character);
        rc = engine::storeValue(state->table, column, text, textLength(text));
      }
      ++character;
    } else {
      if (!cellUnchanged(in.changedNumericValues, row, numeric)) {
        double value = numericCell(in.numericValues, in.missingNumericValues, row, numeric);
        rc = engine::storeValue(state->table, column, &value, kNumericLength);
      }
      ++numeric;
    }
    if (rc < 0) return rc;
  }
  return 0;
}

int32_t storeTexts(Component* component, InformatRequest* request, int32_t row,
                   const WriteInputs& in) {
  const DataSetState* state = component->state;
  for (int32_t j = 0; j < state->columnCount; ++j) {
    if (cellUnchanged(in.changedCharacterValues, row, j)) continue;
    int32_t rc = storeConverted(component, request, state->columnNumbers[j],
                                cellText(in.characterValues, row, j));
    if (rc < 0) return rc;
  }
  return 0;
}

int32_t positioningStatus(int32_t rc) {
  switch (maskedCode(rc)) {
    case kRecordLockedByOther: return kRecordLocked;
    case kNotOffsetAddressable: return kRecordUnreachable;
    case kRecordNotAvailable: return kRecordUnavailable;
    default: return kRecordFailedStatus;
  }
}

int32_t finishRecordStatus(CallContext* ctx, bool anyDone, int32_t failedSome,
                           int32_t firstError, ContextArray** recordStatus) {
  if (anyDone && failedSome != 0) return 0;
  int32_t rc = context::resizeArray(ctx, ElementKind::kInt, 0, recordStatus);
  if (rc != 0 || anyDone) return rc;
  if (maskedCode(firstError) == kNoRecord)
    return reportErrorText(ctx, kInvalidBookmarkText, kErrorInvalidBookmark);
  return raiseCode(ctx, firstError);
}

int32_t changeStatus(int32_t rc) {
  switch (maskedCode(rc)) {
    case kRecordNotRewritable: return kRecordLocked;
    case kNoRecord: return kRecordUnreachable;
    default: return kRecordFailedStatus;
  }
}

}  // namespace qor
