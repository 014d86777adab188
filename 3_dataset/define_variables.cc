// defineVariables: defines the columns of a table being created, then puts
// the table into update mode (reopening it when the engine cannot switch in place).
#include "2_framework/error_report.h"
#include "3_dataset/dataset_methods.h"
#include "3_dataset/dataset_state.h"
#include "3_dataset/padded_text.h"
#include "3_dataset/record_values.h"
#include "3_dataset/teardown.h"

namespace qor {

namespace {

// An optional array is not given when it has no elements.
bool given(const ContextArray* array) { return elementCount(array) != 0; }

// Every array is read for all N columns: the types and lengths must have N
// elements, the optional ones none or N.
bool arraysFit(const DefineVariablesBlock* block, int32_t columns) {
  if (elementCount(block->columnTypes) != columns) return false;
  if (elementCount(block->columnLengths) != columns) return false;
  const ContextArray* optional[] = {block->columnLabels,   block->formatNames,
                                    block->formatWidths,   block->formatDecimals,
                                    block->informatNames,  block->informatWidths,
                                    block->informatDecimals};
  for (const ContextArray* array : optional) {
    int32_t count = elementCount(array);
    if (count != 0 && count != columns) return false;
  }
  return true;
}

const char* textAt(const ContextArray* array, int32_t i) { return elements<char*>(array)[i]; }
int16_t shortAt(const ContextArray* array, int32_t i) { return elements<int16_t>(array)[i]; }
int32_t intAt(const ContextArray* array, int32_t i) { return elements<int32_t>(array)[i]; }

// A format's name, width and decimals as far as the caller gave them; -1
// keeps the engine's default width or decimals.
void describeFormat(const ContextArray* names, const ContextArray* widths,
                    const ContextArray* decimals, int32_t i, char* nameField,
                    int16_t* widthField, int16_t* decimalsField) {
  if (given(names)) {
    const char* name = textAt(names, i);
    int32_t length = textLength(name);
    if (length > 0) copyPadded(name, length, nameField, kNameWidth);
  }
  if (given(widths) && shortAt(widths, i) != -1) *widthField = shortAt(widths, i);
  if (given(decimals) && shortAt(decimals, i) != -1) *decimalsField = shortAt(decimals, i);
}

bool cannotChangeInPlace(EngineCode rc) {
  uint32_t code = static_cast<uint32_t>(raw(rc));
  return (((code >> 11) & 0x7FF) == 0x242 && (code & 0x7FF) == 0x13) ||
         maskedCode(rc) == kCannotChangeInPlace;
}

// Closes the table and opens it again for update with the kept request.
EngineCode reopenForUpdate(DataSetState* state) {
  engine::releaseDefinition(state->defineHandle);
  state->defineHandle = nullptr;
  engine::closeTable(state->table);
  // The closed handle must not be closed again by the teardown if the reopen fails.
  state->table = nullptr;
  EngineOpenRequest* open = state->openRequest;
  open->openMode = open->openMode != 0 ? kModeReopenUpdate : kModeUpdate;
  EngineTableHandle* reopened = nullptr;
  EngineCode rc = engine::openTable(&reopened, open);
  if (succeeded(rc)) state->table = reopened;
  return rc;
}

// Gives back the definition handle, when one is held.
void releaseDefineHandle(DataSetState* state) {
  if (state->defineHandle == nullptr) return;
  engine::releaseDefinition(state->defineHandle);
  state->defineHandle = nullptr;
}

// A new definition replaces the columns: an earlier definition handle, and
// the formats and conversion buffer made for the old columns, go first.
void releaseColumnCaches(Component* component) {
  DataSetState* state = component->state;
  releaseDefineHandle(state);
  releaseLoadedFormats(component);
  if (state->recordBuffer != nullptr) {
    poolReleaseCleared(component->pool, state->recordBuffer);
    state->recordBuffer = nullptr;
  }
}

// After a failure that cost the table, or left it without valid column
// tables: closes what is still open and leaves a DataSet without table and
// columns, which every method that needs the table then refuses.
void dropTable(Component* component) {
  DataSetState* state = component->state;
  releaseDefineHandle(state);
  if (state->table != nullptr) {
    engine::closeTable(state->table);
    state->table = nullptr;
  }
  if (state->columnNumbers != nullptr) {
    poolReleaseCleared(component->pool, state->columnNumbers);
    state->columnNumbers = nullptr;
  }
  state->columnCount = 0;
  state->numericColumnCount = 0;
  state->characterColumnCount = 0;
  state->recordLocked = 0;
}

void releaseOpenRequest(Component* component) {
  DataSetState* state = component->state;
  if (state->openRequest == nullptr) return;
  poolReleaseCleared(component->pool, state->openRequest);
  state->openRequest = nullptr;
}

}  // namespace

MethodResult defineVariables(Component* component, CallContext* ctx,
                             const DefineVariablesBlock* parmblock) {
  DataSetState* state = component->state;
  if (!hasOpenTable(state)) return kResultNotEntered;
  int32_t columns = elementCount(parmblock->columnNames);
  if (!arraysFit(parmblock, columns)) return kResultOutOfRange;
  releaseColumnCaches(component);

  EngineCode rc = engine::openDefinition(state->table, columns, &state->defineHandle);
  if (failed(rc)) return raiseCode(ctx, rc);

  auto* numbers = static_cast<int16_t*>(poolAllocate(
      component->pool, columns * static_cast<int32_t>(sizeof(int16_t)), kPoolCleared));
  if (numbers == nullptr) return raiseCode(ctx, kResultNoStorage);

  int32_t added = 0;
  int32_t numeric = 0;
  int32_t character = 0;
  for (int32_t i = 0; i < columns; ++i) {
    ColumnDescription column{};
    rc = engine::initColumnDefinition(&column);
    if (failed(rc)) break;
    column.name = textAt(parmblock->columnNames, i);
    column.nameLength = static_cast<int16_t>(textLength(column.name));
    if (given(parmblock->columnLabels) && textAt(parmblock->columnLabels, i) != nullptr) {
      column.label = textAt(parmblock->columnLabels, i);
      column.labelLength = static_cast<int16_t>(textLength(column.label));
    }
    describeFormat(parmblock->formatNames, parmblock->formatWidths, parmblock->formatDecimals, i,
                   column.formatName, &column.formatWidth, &column.formatDecimals);
    describeFormat(parmblock->informatNames, parmblock->informatWidths,
                   parmblock->informatDecimals, i, column.informatName, &column.informatWidth,
                   &column.informatDecimals);
    if (intAt(parmblock->columnTypes, i) == 0) {
      column.length = kNumericLength;
      column.type = kNumericColumn;
    } else {
      column.length = intAt(parmblock->columnLengths, i);
      column.type = kCharacterColumn;
    }
    int16_t number = 0;
    rc = engine::addColumn(state->defineHandle, &column, &number);
    if (failed(rc)) break;
    // A column the engine did not add takes no place in the list, so that
    // the list holds exactly the columns of the table.
    if (number == 0) continue;
    if (column.type == kNumericColumn) ++numeric; else ++character;
    numbers[added++] = number;
  }
  if (succeeded(rc)) rc = engine::completeDefinition(state->defineHandle);
  if (failed(rc)) {
    poolReleaseCleared(component->pool, numbers);
    return raiseCode(ctx, rc);
  }

  if (state->columnNumbers != nullptr) poolReleaseCleared(component->pool, state->columnNumbers);
  state->columnNumbers = numbers;
  state->numericColumnCount = numeric;
  state->characterColumnCount = character;
  state->columnCount = numeric + character;

  rc = engine::setAccessMode(state->table, kModeUpdate);
  // Reopening needs the kept open request; a second definition has none.
  if (cannotChangeInPlace(rc) && state->openRequest != nullptr) {
    rc = reopenForUpdate(state);
    releaseOpenRequest(component);
    // Until slot 59 has answered, the new handle's column tables are not valid.
    if (succeeded(rc)) rc = engine::prepareColumns(state->table);
  }
  // Any failure here costs the table: a refused mode change leaves it open in
  // its old mode, a failed reopen has closed it, and a reopened handle whose
  // column tables were not prepared cannot serve. What is open is closed, not
  // forgotten.
  if (failed(rc)) dropTable(component);
  releaseOpenRequest(component);
  if (failed(rc)) return raiseCode(ctx, rc);
  return kResultOk;
}

}  // namespace qor
