/*
 * Builds one open handle on a table and keeps the column records the module reads in step with the
 * table's columns. The constructor sizes the record images and builds the columns, and
 * publishColumns() later makes them visible through the handle record. The descriptions point into
 * strings the handle owns, so setName() and setLabel() must set text, pointer and length together.
 * Building the columns again replaces all these records, and pointers taken earlier must not be
 * used after it.
 */
#include "host/engine/engine_handle.h"

#include <algorithm>
#include <cstring>

#include "host/formats/formats.h"

namespace qor::host {

namespace {

// The field has no terminator: a 4-character name is followed by 4 blanks, and text beyond 8
// characters is cut.
void copyBlankPadded(char (&field)[8], std::string_view text) {
  std::memset(field, ' ', sizeof field);
  std::memcpy(field, text.data(), std::min(text.size(), sizeof field));
}

}  // namespace

OpenHandle::OpenHandle(Table& openedTable, const EngineOpenRequest& request)
    : table(&openedTable),
      openMode(request.openMode),
      createdTable((request.openMode & kOpenModeCreate) != 0),
      locksRecords(request.controlValue == kControlUpdateNeedsLock),
      owner(request.owner),
      cursorStorage(openedTable.storage().openCursor()),
      locks(openedTable.storage().openLocks()) {
  std::memcpy(handle.engineArea0, "QTBH", 4);
  handle.modeWord = request.openMode;
  handle.physicalRecordCount = openedTable.storage().physicalCountCell();
  sizeImages();
  buildColumns();
}

// Both buffers get the same length because takeMoved() swaps them. With currentLive cleared,
// currentRecord() gives null until a move's record is taken.
void OpenHandle::sizeImages() {
  size_t length = static_cast<size_t>(layout().recordLength());
  current.assign(length, 0);
  moved.assign(length, 0);
  currentLive = false;
}

// Rewrites the record from the column but leaves the text pointers as they were, while the lengths
// already belong to the new texts. A caller must go on to setName() and setLabel(), as
// buildColumns() does.
void OpenHandle::describe(const ColumnSpec& column, ColumnDescription& description) {
  LoadedFormat* displayFormat = description.displayFormat;
  LoadedFormat* inputFormat = description.inputFormat;
  const char* name = description.name;
  const char* label = description.label;
  // The zeroing would lose the loaded formats and the text pointers, so these four are saved
  // before it and put back after.
  std::memset(&description, 0, sizeof description);
  description.displayFormat = displayFormat;
  description.inputFormat = inputFormat;
  description.name = name;
  description.label = label;
  description.formatWidth = column.formatWidth;
  description.formatDecimals = column.formatDecimals;
  description.informatWidth = column.informatWidth;
  description.informatDecimals = column.informatDecimals;
  description.length = column.length;
  description.nameLength = static_cast<int16_t>(column.name.size());
  description.labelLength = static_cast<int16_t>(column.label.size());
  copyBlankPadded(description.formatName, column.format);
  copyBlankPadded(description.informatName, column.informat);
  description.type = column.type;
  description.sortIndicator = column.sortIndicator;
  description.formattedLength = static_cast<int16_t>(
      displayWidth(column.format, column.formatWidth, column.type, column.length));
}

void OpenHandle::buildColumns() {
  const std::vector<ColumnSpec>& columns = table->spec().columns;
  size_t count = columns.size();
  // All vectors get their final size before any address is taken; growing one in the loop would
  // leave earlier pointers dangling. That holds for the texts as well, since a short string may
  // keep its characters inside the string object.
  attributes_.assign(count, ColumnAttributes{});
  descriptions_.assign(count, ColumnDescription{});
  texts_.assign(count, ColumnTexts{});
  descriptionPointers_.assign(count, nullptr);
  for (int32_t c = 1; c <= static_cast<int32_t>(count); ++c) {
    const ColumnSpec& column = columns[c - 1];
    ColumnAttributes& attributes = attributes_[c - 1];
    attributes.engineWord0 = static_cast<uint32_t>(layout().offset(c));
    attributes.length = column.length;
    attributes.type = column.type;
    attributes.flags = column.hidden ? kColumnHidden : 0;
    describe(column, descriptions_[c - 1]);
    setName(c, column.name);
    setLabel(c, column.label);
    descriptionPointers_[c - 1] = &descriptions_[c - 1];
  }
  handle.columnCount = static_cast<int32_t>(count);
  // Rounds the column count up to a multiple of 8, with 8 as the least: 0 and 8 give 8, 9 gives
  // 16.
  handle.columnNumberCapacity = std::max<int32_t>(8, (handle.columnCount + 7) / 8 * 8);
  // The module's view waits for slot 59 (or 70) to be published again.
  handle.columnAttributes = nullptr;
  handle.columnDescriptions = nullptr;
}

void OpenHandle::publishColumns() {
  handle.columnAttributes = attributes_.data();
  handle.columnDescriptions = descriptionPointers_.data();
}

// Compares addresses, not contents, so a copy of a description gives 0, as does null.
int32_t OpenHandle::columnOf(const ColumnDescription* description) const {
  for (size_t i = 0; i < descriptions_.size(); ++i) {
    if (&descriptions_[i] == description) return static_cast<int32_t>(i) + 1;
  }
  return 0;
}

void OpenHandle::setName(int32_t column, std::string_view name) {
  std::string& text = texts_[column - 1].name;
  text.assign(name);
  // Assigning may move the string's characters, so the pointer is taken afresh each time.
  descriptions_[column - 1].name = text.c_str();
  descriptions_[column - 1].nameLength = static_cast<int16_t>(text.size());
}

// Keeps pointer and length together as setName() does; an empty label gives a valid pointer with
// length 0.
void OpenHandle::setLabel(int32_t column, std::string_view label) {
  std::string& text = texts_[column - 1].label;
  text.assign(label);
  descriptions_[column - 1].label = text.c_str();
  descriptions_[column - 1].labelLength = static_cast<int16_t>(text.size());
}

}  // namespace qor::host
