// Defining the columns of a table being created (vector 203).
#include <cstring>

#include "standin/engine_slots.h"

namespace qor::standin {

namespace {

// First step of giving a new table its columns. addColumn() then collects them in the definition,
// completeDefinition() hands them to the table in one go, and releaseDefinition() ends the
// definition.
int32_t openDefinition(uint32_t vector, uint32_t slot, EngineTableHandle* table, int32_t count,
                       int32_t, EngineDefinition** definitionOut) {
  if (auto code = StandInHost::current().enter(vector, slot)) return *code;
  OpenHandle* handle = handleOf(table);
  if (handle == nullptr || definitionOut == nullptr || count < 0) return kRawBadArgument;
  // Columns can be defined only through a handle that created its table, and only while that table
  // has none.
  if (!handle->createdTable || handle->store->columnCount() > 0) return kRawBadArgument;
  *definitionOut = &currentEngine().openDefinition(*handle, count);
  return 0;
}

int32_t initColumnDefinition(uint32_t vector, uint32_t slot, ColumnDescription* description) {
  if (auto code = StandInHost::current().enter(vector, slot)) return *code;
  if (description == nullptr) return kRawBadArgument;
  // The zeroing has to come first, since it would wipe out the blanks written to the two format
  // names.
  std::memset(description, 0, sizeof *description);
  std::memset(description->formatName, ' ', sizeof description->formatName);
  std::memset(description->informatName, ' ', sizeof description->informatName);
  return 0;
}

// The column a definition record describes.
ColumnSpec definedColumn(const ColumnDescription& description) {
  ColumnSpec column;
  column.name = std::string(trimmedText(description.name, description.nameLength));
  column.type = description.type;
  // A numeric column whose length is still 0, as initColumnDefinition() leaves it, gets 8, while a
  // given length of 4 stays 4. A character column keeps its 0, which is left for columnFault() to
  // judge.
  column.length = description.type == kNumericColumn && description.length == 0
                      ? 8
                      : description.length;
  column.label = std::string(trimmedText(description.label, description.labelLength));
  column.format = std::string(trimmedText(description.formatName, 8));
  column.formatWidth = description.formatWidth;
  column.formatDecimals = description.formatDecimals;
  column.informat = std::string(trimmedText(description.informatName, 8));
  column.informatWidth = description.informatWidth;
  column.informatDecimals = description.informatDecimals;
  column.sortIndicator = description.sortIndicator;
  return column;
}

// Collects one column in the definition without touching the table. A column that does not fit
// gives number 0 and kRawColumnNotAdded, whereas a bad argument leaves numberOut unwritten.
int32_t addColumn(uint32_t vector, uint32_t slot, EngineDefinition* definition,
                  ColumnDescription* description, int32_t, int32_t, int32_t,
                  int16_t* numberOut, int32_t) {
  if (auto code = StandInHost::current().enter(vector, slot)) return *code;
  // The pointer is looked up among the engine's definitions before its fields are read, so one the
  // engine does not know is refused.
  EngineDefinition* open = currentEngine().findDefinition(definition);
  if (open == nullptr || description == nullptr || numberOut == nullptr) return kRawBadArgument;
  // After completion the table has its columns already, and a late addition would never reach it.
  if (open->handle == nullptr || open->completed) return kRawBadArgument;
  ColumnSpec column = definedColumn(*description);
  // With a capacity of 3, the third column is added while the size is 2, and a fourth is refused
  // at size 3.
  bool fits = columnFault(column).empty() &&
              static_cast<int32_t>(open->columns.size()) < open->capacity;
  for (const ColumnSpec& other : open->columns) fits = fits && !sameName(other.name, column.name);
  if (!fits) {
    *numberOut = 0;
    return kRawColumnNotAdded;
  }
  // The number handed back is the size after this push, so the first column gets 1.
  open->columns.push_back(std::move(column));
  *numberOut = static_cast<int16_t>(open->columns.size());
  return 0;
}

// Copies the collected columns into the store and then brings the handle up to date. It works once
// per definition.
int32_t completeDefinition(uint32_t vector, uint32_t slot, EngineDefinition* definition) {
  if (auto code = StandInHost::current().enter(vector, slot)) return *code;
  EngineDefinition* open = currentEngine().findDefinition(definition);
  if (open == nullptr || open->handle == nullptr || open->completed) return kRawBadArgument;
  OpenHandle& handle = *open->handle;
  TableStore& store = *handle.store;
  // openDefinition() tested the column count when the definition began; it is tested again because
  // the store may have changed since, and existing records would not match new columns.
  if (store.columnCount() > 0 || store.physicalCount() > 0) return kRawBadArgument;
  store.setColumns(open->columns);
  // From here on addColumn() and a second completeDefinition() refuse this definition; only its
  // release is left.
  open->completed = true;
  // The handle is rebuilt after setColumns(), when the store already holds the new columns.
  handle.buildColumns();
  handle.publishColumns();
  return 0;
}

// Also accepts a definition that was not completed; its collected columns are then dropped and the
// table stays without them.
int32_t releaseDefinition(uint32_t vector, uint32_t slot, EngineDefinition* definition) {
  if (auto code = StandInHost::current().enter(vector, slot)) return *code;
  EngineDefinition* open = currentEngine().findDefinition(definition);
  if (open == nullptr) return kRawBadArgument;
  currentEngine().releaseDefinition(*open);
  return 0;
}

}  // namespace

// Each of these functions takes the vector and slot as its first two arguments and passes them to
// enter(), so failures can be planned per slot.
void installDefinitionSlots(StandInHost& host) {
  putSlot(host, kEngineVector, kEngineOpenDefinition, &openDefinition);
  putSlot(host, kEngineVector, kEngineInitColumnDefinition, &initColumnDefinition);
  putSlot(host, kEngineVector, kEngineAddColumn, &addColumn);
  putSlot(host, kEngineVector, kEngineCompleteDefinition, &completeDefinition);
  putSlot(host, kEngineVector, kEngineReleaseDefinition, &releaseDefinition);
}

}  // namespace qor::standin
