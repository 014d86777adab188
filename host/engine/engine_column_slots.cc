// The columns of an open table: descriptions, finding, renaming, relabelling
// and writing definitions back (vectors 39 and 203).
#include <cstring>

#include "host/engine/engine_slot_entry.h"
#include "host/formats/formats.h"

namespace qor::host {

namespace {

std::string_view descriptionName(const ColumnDescription& description) {
  return trimmedText(description.name, description.nameLength);
}

// Another of the handle's columns has this name.
bool nameTakenByOther(OpenHandle& handle, int32_t column, std::string_view name) {
  for (int32_t c = 1; c <= handle.columnCount(); ++c) {
    // Passing over the column itself lets it be given the name it already has.
    if (c != column && sameName(descriptionName(handle.description(c)), name)) return true;
  }
  return false;
}

// Hands out the address of the handle's own record, not a copy. setColumnName() and
// setColumnLabel() recognise a column by that address, and it goes stale once buildColumns() makes
// the descriptions again.
int32_t describeColumn(OpenHandle* handle, int32_t column, ColumnDescription** descriptionOut) {
  if (handle == nullptr || !handle->validColumn(column) || descriptionOut == nullptr) {
    return kRawBadArgument;
  }
  *descriptionOut = &handle->description(column);
  return 0;
}

// Searches the handle's descriptions, so a name given by setColumnName() is found before it is
// written to the table. The number is 1-based and is left unwritten when nothing matches.
int32_t findColumn(OpenHandle* handle, const char* name, int32_t length, int16_t* numberOut,
                   int32_t*) {
  if (handle == nullptr || name == nullptr || length < 0 || numberOut == nullptr) {
    return kRawBadArgument;
  }
  std::string_view wanted = trimmedText(name, length);
  for (int32_t c = 1; c <= handle->columnCount(); ++c) {
    // An empty wanted name matches no column and ends as kRawNotFound.
    if (!wanted.empty() && sameName(descriptionName(handle->description(c)), wanted)) {
      *numberOut = static_cast<int16_t>(c);
      return 0;
    }
  }
  return kRawNotFound;
}

// Renames the column in this handle's description; the table keeps its stored name until
// writeColumnDefinition() runs.
int32_t setColumnName(OpenHandle* handle, ColumnDescription* description, const char* text,
                      int32_t length) {
  // columnOf() gives 0 for a record that is not one of this handle's, so a caller's own copy is
  // refused here.
  int32_t column = handle ? handle->columnOf(description) : 0;
  if (column == 0 || length < 0 || (text == nullptr && length > 0)) return kRawBadArgument;
  std::string_view name = trimmedText(text, length);
  if (name.empty() || name.size() > kMaxColumnName || name.front() == ' ') return kRawBadArgument;
  if (nameTakenByOther(*handle, column, name)) return kRawBadArgument;
  handle->setName(column, name);
  return 0;
}

// Works like setColumnName(), except that a label may be empty and may repeat another column's.
int32_t setColumnLabel(OpenHandle* handle, ColumnDescription* description, const char* text,
                       int32_t length) {
  int32_t column = handle ? handle->columnOf(description) : 0;
  if (column == 0 || length < 0 || (text == nullptr && length > 0)) return kRawBadArgument;
  std::string_view label = trimmedText(text, length);
  if (label.size() > kMaxLabel) return kRawBadArgument;
  handle->setLabel(column, label);
  return 0;
}

// The table's column as the description would define it.
ColumnSpec columnFrom(const ColumnSpec& stored, const ColumnDescription& description) {
  // Starting from the stored column keeps what takeDescribedNames() leaves alone, such as the type
  // and length, so a definition written back cannot change them.
  ColumnSpec column = stored;
  takeDescribedNames(description, column);
  return column;
}

// Checks everything first, then writes the storage, then brings the handle's description into
// line. The description may be the handle's own or a record of the caller's.
int32_t writeColumnDefinition(OpenHandle* handle, int32_t column, ColumnDescription* description) {
  if (handle == nullptr || !handle->validColumn(column) || description == nullptr) {
    return kRawBadArgument;
  }
  if (!handle->hasExclusiveAccess()) return kRawNotOpenForUpdate;
  const std::vector<ColumnSpec>& columns = handle->table->spec().columns;
  // The strings in `updated` are copies, so they stay good when describe() and setName() below
  // rewrite the handle's record, which may be the very one passed in.
  ColumnSpec updated = columnFrom(columns[column - 1], *description);
  if (!columnFault(updated).empty()) return kRawBadArgument;
  // Compares with the table's stored names, whereas setColumnName() compares with the names in the
  // handle's descriptions.
  for (int32_t c = 1; c <= static_cast<int32_t>(columns.size()); ++c) {
    if (c != column && sameName(columns[c - 1].name, updated.name)) return kRawBadArgument;
  }
  Status status = handle->storage().setColumn(column, updated);
  if (status.ok()) status = handle->storage().setDateModified(EngineState::now());
  if (!status.ok()) return status.code();
  // The handle's own description follows the table; a caller's record gets its width.
  ColumnDescription& own = handle->description(column);
  // describe() keeps the old text pointers, so setName() and setLabel() must follow to point them
  // at the new texts.
  OpenHandle::describe(updated, own);
  handle->setName(column, updated.name);
  handle->setLabel(column, updated.label);
  description->formattedLength = own.formattedLength;
  return 0;
}

}  // namespace

// Copies the texts into the column's own strings, so the column does not depend on the
// description's pointers afterwards. Type, length and sort indicator are not touched;
// definedColumn() sets those itself.
void takeDescribedNames(const ColumnDescription& description, ColumnSpec& column) {
  column.name = std::string(descriptionName(description));
  column.label = std::string(trimmedText(description.label, description.labelLength));
  // Format and informat names are fixed 8-byte fields filled up with blanks and carry no length of
  // their own, hence the constant.
  column.format = std::string(trimmedText(description.formatName, 8));
  column.formatWidth = description.formatWidth;
  column.formatDecimals = description.formatDecimals;
  column.informat = std::string(trimmedText(description.informatName, 8));
  column.informatWidth = description.informatWidth;
  column.informatDecimals = description.informatDecimals;
}

void installColumnSlots(Kernel& host) {
  putEngineSlot<&describeColumn>(host, kColumnServiceVector, kColumnDescribe);
  putEngineSlot<&findColumn>(host, kEngineVector, kEngineFindColumn);
  putEngineSlot<&setColumnName>(host, kEngineVector, kEngineSetColumnName);
  putEngineSlot<&setColumnLabel>(host, kEngineVector, kEngineSetColumnLabel);
  putEngineSlot<&writeColumnDefinition>(host, kEngineVector, kEngineWriteColumnDefinition);
}

}  // namespace qor::host
