// The columns of an open table: descriptions, finding, renaming, relabelling
// and writing definitions back (vectors 39 and 203).
#include <cstring>

#include "standin/engine_slots.h"
#include "standin/formats.h"

namespace qor::standin {

namespace {

// Trailing blanks and NULs are cut so that padded and unpadded names compare equal. The view
// borrows the description's characters and must not outlive them.
std::string_view descriptionName(const ColumnDescription& description) {
  return trimmedText(description.name, description.nameLength);
}

// Another of the handle's columns has this name.
bool nameTakenByOther(OpenHandle& handle, int32_t column, std::string_view name) {
  // Columns are numbered from 1. Skipping the column itself lets it be given the name it already
  // has.
  for (int32_t c = 1; c <= handle.columnCount(); ++c) {
    if (c != column && sameName(descriptionName(handle.description(c)), name)) return true;
  }
  return false;
}

// Hands out the address of the handle's own description, not a copy. setColumnName and
// setColumnLabel take such an address back and turn it into a column number through columnOf().
int32_t describeColumn(uint32_t vector, uint32_t slot, EngineTableHandle* table, int32_t column,
                       ColumnDescription** descriptionOut) {
  // A planned failure is answered before the arguments are looked at, so a test gets its code even
  // for a call that would be refused.
  if (auto code = StandInHost::current().enter(vector, slot)) return *code;
  OpenHandle* handle = handleOf(table);
  if (handle == nullptr || !handle->validColumn(column) || descriptionOut == nullptr) {
    return kRawBadArgument;
  }
  *descriptionOut = &handle->description(column);
  return 0;
}

// Searches the handle's descriptions in column order and stops at the first match. When nothing
// matches, numberOut is left as it was, so a caller has to go by the return code.
int32_t findColumn(uint32_t vector, uint32_t slot, EngineTableHandle* table, const char* name,
                   int32_t length, int16_t* numberOut, int32_t*) {
  if (auto code = StandInHost::current().enter(vector, slot)) return *code;
  OpenHandle* handle = handleOf(table);
  if (handle == nullptr || name == nullptr || length < 0 || numberOut == nullptr) {
    return kRawBadArgument;
  }
  std::string_view wanted = trimmedText(name, length);
  for (int32_t c = 1; c <= handle->columnCount(); ++c) {
    // A name of blanks trims to nothing and must not match a column whose own name is empty; it
    // ends as kRawNotFound.
    if (!wanted.empty() && sameName(descriptionName(handle->description(c)), wanted)) {
      *numberOut = static_cast<int16_t>(c);
      return 0;
    }
  }
  return kRawNotFound;
}

// Recovers the column from the description's address, then checks the text in full before
// setName(), so a refused name leaves the column as it was.
int32_t setColumnName(uint32_t vector, uint32_t slot, EngineTableHandle* table,
                      ColumnDescription* description, const char* text, int32_t length) {
  if (auto code = StandInHost::current().enter(vector, slot)) return *code;
  OpenHandle* handle = handleOf(table);
  int32_t column = handle ? handle->columnOf(description) : 0;
  // Column 0 stands for both a missing handle and a description that is not one of its columns.
  // Null text is accepted only together with length 0.
  if (column == 0 || length < 0 || (text == nullptr && length > 0)) return kRawBadArgument;
  std::string_view name = trimmedText(text, length);
  // Trailing blanks are cut but a leading one is refused: "AGE " is taken as "AGE", while " AGE"
  // is an error. The length limit applies to the trimmed name.
  if (name.empty() || name.size() > kMaxColumnName || name.front() == ' ') return kRawBadArgument;
  if (nameTakenByOther(*handle, column, name)) return kRawBadArgument;
  handle->setName(column, name);
  return 0;
}

// Follows the same steps as setColumnName, but an empty label is accepted and two columns may
// share a label.
int32_t setColumnLabel(uint32_t vector, uint32_t slot, EngineTableHandle* table,
                       ColumnDescription* description, const char* text, int32_t length) {
  if (auto code = StandInHost::current().enter(vector, slot)) return *code;
  OpenHandle* handle = handleOf(table);
  int32_t column = handle ? handle->columnOf(description) : 0;
  if (column == 0 || length < 0 || (text == nullptr && length > 0)) return kRawBadArgument;
  std::string_view label = trimmedText(text, length);
  if (label.size() > kMaxLabel) return kRawBadArgument;
  handle->setLabel(column, label);
  return 0;
}

// The table's column as the description would define it.
ColumnSpec columnFrom(const ColumnSpec& stored, const ColumnDescription& description) {
  // Starting from the stored column keeps what the description is not allowed to change here, such
  // as type, length and sort indicator.
  ColumnSpec column = stored;
  column.name = std::string(descriptionName(description));
  column.label = std::string(trimmedText(description.label, description.labelLength));
  // The format names are 8-character fields without a length of their own, so the padding is
  // trimmed off.
  column.format = std::string(trimmedText(description.formatName, 8));
  column.formatWidth = description.formatWidth;
  column.formatDecimals = description.formatDecimals;
  column.informat = std::string(trimmedText(description.informatName, 8));
  column.informatWidth = description.informatWidth;
  column.informatDecimals = description.informatDecimals;
  return column;
}

// Makes a description permanent in the table. The checks all come before the first write to the
// store, so a refused definition changes neither the table nor the handle.
int32_t writeColumnDefinition(uint32_t vector, uint32_t slot, EngineTableHandle* table,
                              int32_t column, ColumnDescription* description) {
  if (auto code = StandInHost::current().enter(vector, slot)) return *code;
  OpenHandle* handle = handleOf(table);
  if (handle == nullptr || !handle->validColumn(column) || description == nullptr) {
    return kRawBadArgument;
  }
  if (!handle->hasExclusiveAccess()) return kRawNotOpenForUpdate;
  TableStore& store = *handle->store;
  ColumnSpec updated = columnFrom(store.column(column), *description);
  if (!columnFault(updated).empty()) return kRawBadArgument;
  // This compares with the names stored in the table, whereas nameTakenByOther() looks at the
  // handle's descriptions.
  for (int32_t c = 1; c <= store.columnCount(); ++c) {
    if (c != column && sameName(store.column(c).name, updated.name)) return kRawBadArgument;
  }
  // Column numbers start at 1 and the vector at 0, so column 1 is element 0.
  store.spec().columns[column - 1] = updated;
  store.spec().dateModified = EngineState::now();
  // The handle's own description follows the table; a caller's record gets its width.
  ColumnDescription& own = handle->description(column);
  // describe() goes first, so that the name and label the handle ends up with are the ones set by
  // the two calls after it.
  OpenHandle::describe(updated, own);
  handle->setName(column, updated.name);
  handle->setLabel(column, updated.label);
  // If the caller passed the handle's own description, this assigns the value to itself.
  description->formattedLength = own.formattedLength;
  return 0;
}

}  // namespace

// putSlot() casts the function pointers, so the compiler does not check their parameter lists
// against the slot; a changed signature has to be matched to the slot's callers by hand. Only the
// describe slot belongs to the column service vector.
void installColumnSlots(StandInHost& host) {
  putSlot(host, kColumnServiceVector, kColumnDescribe, &describeColumn);
  putSlot(host, kEngineVector, kEngineFindColumn, &findColumn);
  putSlot(host, kEngineVector, kEngineSetColumnName, &setColumnName);
  putSlot(host, kEngineVector, kEngineSetColumnLabel, &setColumnLabel);
  putSlot(host, kEngineVector, kEngineWriteColumnDefinition, &writeColumnDefinition);
}

}  // namespace qor::standin
