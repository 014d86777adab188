// Defining the columns of a table being created (vector 203).
#include <cstring>

#include "host/engine/engine_slot_entry.h"

namespace qor::host {

namespace {

// Only the handle that created the table may define columns, and only while the table has none.
int32_t openDefinition(OpenHandle* handle, int32_t count, int32_t,
                       EngineDefinition** definitionOut) {
  if (handle == nullptr || definitionOut == nullptr || count < 0) return kRawBadArgument;
  if (!handle->createdTable || !handle->table->spec().columns.empty()) return kRawBadArgument;
  *definitionOut = &currentEngine().openDefinition(*handle, count);
  return 0;
}

// Zeroes the whole record first, then blanks the two name fields, which are blank-padded text and
// not zero-terminated. The order matters, since the zeroing covers those fields too.
int32_t initColumnDefinition(ColumnDescription* description) {
  if (description == nullptr) return kRawBadArgument;
  std::memset(description, 0, sizeof *description);
  std::memset(description->formatName, ' ', sizeof description->formatName);
  std::memset(description->informatName, ' ', sizeof description->informatName);
  return 0;
}

// The column a definition record describes.
ColumnSpec definedColumn(const ColumnDescription& description) {
  ColumnSpec column;
  takeDescribedNames(description, column);
  column.type = description.type;
  // A numeric column with no length given gets 8 bytes; a length of 0 for another type is passed
  // on as it is for columnFault() to judge.
  column.length = description.type == kNumericColumn && description.length == 0
                      ? 8
                      : description.length;
  column.sortIndicator = description.sortIndicator;
  return column;
}

// Collects a column in the open definition; the table itself does not change until
// completeDefinition().
int32_t addColumn(EngineDefinition* definition, ColumnDescription* description, int32_t, int32_t,
                  int32_t, int16_t* numberOut, int32_t) {
  EngineDefinition* open = currentEngine().findDefinition(definition);
  if (open == nullptr || description == nullptr || numberOut == nullptr) return kRawBadArgument;
  if (open->handle == nullptr || open->completed) return kRawBadArgument;
  ColumnSpec column = definedColumn(*description);
  // Capacity is tested before the column is added: with capacity 2, a third column is refused.
  bool fits = columnFault(column).empty() &&
              static_cast<int32_t>(open->columns.size()) < open->capacity;
  for (const ColumnSpec& other : open->columns) fits = fits && !sameName(other.name, column.name);
  // A column that does not fit gets number 0 and its own code, while a bad argument above leaves
  // the number unwritten. The definition stays open for further columns.
  if (!fits) {
    *numberOut = 0;
    return kRawColumnNotAdded;
  }
  // The number is the size after the push, so the first column is 1.
  open->columns.push_back(std::move(column));
  *numberOut = static_cast<int16_t>(open->columns.size());
  return 0;
}

// Gives the collected columns to the table in one call, then makes the handle match. When the
// storage refuses them, the definition is not marked completed and may be tried again.
int32_t completeDefinition(EngineDefinition* definition) {
  EngineDefinition* open = currentEngine().findDefinition(definition);
  if (open == nullptr || open->handle == nullptr || open->completed) return kRawBadArgument;
  OpenHandle& handle = *open->handle;
  Table& table = *handle.table;
  // Beyond what openDefinition() checked, the table must hold no records, deleted ones included in
  // the physical count.
  if (!table.spec().columns.empty() || table.physicalCount() > 0) return kRawBadArgument;
  if (Status status = table.storage().setColumns(open->columns); !status.ok()) {
    return status.code();
  }
  table.relayColumns();
  open->completed = true;
  // The image sizes and column offsets come from the table's layout, so these calls must follow
  // relayColumns().
  handle.sizeImages();
  handle.buildColumns();
  // buildColumns() clears the module's column pointers; publishing sets them again, so the module
  // sees the new columns at once.
  handle.publishColumns();
  return 0;
}

// Accepts a definition whether or not it was completed; columns collected but not completed are
// not written to the table.
int32_t releaseDefinition(EngineDefinition* definition) {
  EngineDefinition* open = currentEngine().findDefinition(definition);
  if (open == nullptr) return kRawBadArgument;
  currentEngine().releaseDefinition(*open);
  return 0;
}

}  // namespace

void installDefinitionSlots(Kernel& host) {
  putEngineSlot<&openDefinition>(host, kEngineVector, kEngineOpenDefinition);
  putEngineSlot<&initColumnDefinition>(host, kEngineVector, kEngineInitColumnDefinition);
  putEngineSlot<&addColumn>(host, kEngineVector, kEngineAddColumn);
  putEngineSlot<&completeDefinition>(host, kEngineVector, kEngineCompleteDefinition);
  putEngineSlot<&releaseDefinition>(host, kEngineVector, kEngineReleaseDefinition);
}

}  // namespace qor::host
