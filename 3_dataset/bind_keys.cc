#include "3_dataset/bind_keys.h"

#include <cstdint>
#include <cstring>

#include "2_framework/error_report.h"
#include "3_dataset/padded_text.h"

namespace qor {

namespace {

constexpr char kBlankName[kNameWidth] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
constexpr char kDefaultFormat[kNameWidth] = {'_', 'D', 'E', 'F', 'A', 'U', 'L', 'T'};

bool isBlankName(const char* name) { return std::memcmp(name, kBlankName, kNameWidth) == 0; }
bool isDefaultFormat(const char* name) { return std::memcmp(name, kDefaultFormat, kNameWidth) == 0; }

ColumnDescription* descriptionOf(const DataSetState* state, int32_t column) {
  return state->table->columnDescriptions[column - 1];
}

void saveOwnFormat(SavedFormat* saved, int16_t column, const ColumnDescription* description) {
  saved->column = column;
  std::memcpy(saved->formatName, description->formatName, kNameWidth);
  saved->formatWidth = description->formatWidth;
  saved->formatDecimals = description->formatDecimals;
  saved->format = description->displayFormat;
  saved->formattedLength = description->formattedLength;
}

bool anyDefaultFormat(const Projection* projection) {
  for (int32_t i = 0; i < projection->requestedCount; ++i)
    if (isDefaultFormat(projection->entries[i].formatName)) return true;
  return false;
}

// Forgets a preparation whose format load failed, so that the next read prepares again.
void unprepare(Projection* projection) {
  for (int32_t i = 0; i < projection->requestedCount; ++i) projection->saved[i].column = 0;
  projection->usableCount = 0;
  projection->numericCount = 0;
  projection->textCount = 0;
}

// The largest projection record of one column; a projection's arrays are
// sized by it, so a column count it fits in 32 bits sizes them all.
constexpr int64_t kLargestEntrySize =
    sizeof(ProjectionEntry) > sizeof(SavedFormat) ? sizeof(ProjectionEntry) : sizeof(SavedFormat);

bool fitsIn32Bits(int64_t count, int64_t size) { return count >= 0 && count <= INT32_MAX / size; }

void* allocateCleared(MemoryPool* pool, int32_t count, size_t size) {
  if (!fitsIn32Bits(count, static_cast<int64_t>(size))) return nullptr;
  return poolAllocate(pool, count * static_cast<int32_t>(size), kPoolCleared);
}

// The override text of entry i cut to a name field's width and padded, or blanks when not given.
void overrideName(const ContextArray* names, int32_t i, char* field) {
  const char* name = elementCount(names) != 0 ? elements<char*>(names)[i] : nullptr;
  if (name == nullptr) {
    std::memcpy(field, kBlankName, kNameWidth);
    return;
  }
  copyPadded(name, textLength(name), field, kNameWidth);
}

// Entry i's override of one format, when the client named one there: the
// name, and the width and decimals where their arrays are given.
void takeOverride(const ContextArray* names, const ContextArray* widths,
                  const ContextArray* decimals, int32_t i, char* nameField, int32_t* widthField,
                  int32_t* decimalsField) {
  if (elementCount(names) == 0 || elements<char*>(names)[i] == nullptr) return;
  overrideName(names, i, nameField);
  if (elementCount(widths) != 0) *widthField = elements<int16_t>(widths)[i];
  if (elementCount(decimals) != 0) *decimalsField = elements<int16_t>(decimals)[i];
}

bool fits(const ContextArray* array, int32_t count) {
  int32_t elementsGiven = elementCount(array);
  return elementsGiven == 0 || elementsGiven == count;
}

// One bit per engine column number an int16 can name.
class ColumnSet {
 public:
  bool has(int16_t column) const { return (words_[column / 32] >> (column % 32)) & 1u; }
  void add(int16_t column) { words_[column / 32] |= 1u << (column % 32); }

 private:
  uint32_t words_[(INT16_MAX + 1) / 32] = {};
};

// A column's description holds one display format at a time: a column
// shown through an override cannot appear as formatted text a second time in
// the same projection (another override, or "_DEFAULT", would read through
// the first one's format, and each override's load would replace the other's
// format unreleased). Appearances as stored values do not use the format.
// Column numbers are already known to be in range.
bool overridesFitTheirColumns(const int16_t* columns, int32_t count,
                              const ContextArray* formatNames) {
  if (elementCount(formatNames) == 0) return true;
  ColumnSet formatted;
  ColumnSet overridden;
  for (int32_t i = 0; i < count; ++i) {
    char name[kNameWidth];
    overrideName(formatNames, i, name);
    if (isBlankName(name)) continue;
    bool override = !isDefaultFormat(name);
    int16_t column = columns[i];
    if (formatted.has(column) && (override || overridden.has(column))) return false;
    formatted.add(column);
    if (override) overridden.add(column);
  }
  return true;
}

}  // namespace

void releaseProjection(Component* component, Projection* projection) {
  MemoryPool* pool = component->pool;
  // Override formats captured by reads are held only here.
  if (projection->entries != nullptr) {
    for (int32_t i = 0; i < projection->requestedCount; ++i) {
      LoadedFormat* format = projection->entries[i].overrideFormat;
      if (format != nullptr) formats::release(component->owner, format);
    }
  }
  if (projection->usableColumns != nullptr) poolReleaseCleared(pool, projection->usableColumns);
  if (projection->formatted != nullptr) poolReleaseCleared(pool, projection->formatted);
  if (projection->entries != nullptr) poolReleaseCleared(pool, projection->entries);
  if (projection->saved != nullptr) poolReleaseCleared(pool, projection->saved);
  poolReleaseCleared(pool, projection);
}

MethodResult ensureBindKeys(Component* component) {
  DataSetState* state = component->state;
  if (state->bindKeys != nullptr) return kResultOk;
  state->bindKeys = static_cast<BindKeyEntry*>(
      allocateCleared(component->pool, kBindKeyTableSize, sizeof(BindKeyEntry)));
  return state->bindKeys != nullptr ? kResultOk : kResultNoStorage;
}

EngineCode loadDisplayFormats(Component* component) {
  DataSetState* state = component->state;
  if (state->formatsLoaded) return kEngineOk;
  EngineCode rc = formats::load(component->owner, state->table, kDisplayFormats,
                                state->columnNumbers, state->columnCount);
  if (failed(rc)) return rc;
  state->formatsLoaded = 1;
  return kEngineOk;
}

MethodResult prepareProjection(Component* component, CallContext* ctx, Projection* projection) {
  DataSetState* state = component->state;
  // Columns shown with their own format use the DataSet's own loaded formats,
  // which the teardown gives back; loading them per projection would leave
  // copies nobody releases.
  if (anyDefaultFormat(projection)) {
    EngineCode rc = loadDisplayFormats(component);
    if (failed(rc)) return raiseCode(ctx, rc);
  }
  auto* loadList = static_cast<int16_t*>(
      allocateCleared(component->pool, projection->requestedCount, sizeof(int16_t)));
  if (loadList == nullptr) return raiseCode(ctx, kResultNoStorage);

  int32_t usable = 0;
  int32_t toLoad = 0;
  projection->numericCount = 0;
  for (int32_t i = 0; i < projection->requestedCount; ++i) {
    ProjectionEntry& entry = projection->entries[i];
    const ColumnAttributes& attributes = state->table->columnAttributes[entry.column - 1];
    if (attributes.flags & kColumnHidden) continue;
    projection->usableColumns[usable] = entry.column;
    if (isBlankName(entry.formatName)) {
      projection->formatted[usable] = 0;
      if (attributes.type == kNumericColumn) ++projection->numericCount;
    } else {
      projection->formatted[usable] = 1;
      if (!isDefaultFormat(entry.formatName)) {
        // Once per column: a second load would replace this one's format unreleased.
        loadList[toLoad++] = entry.column;
        ColumnDescription* description = descriptionOf(state, entry.column);
        saveOwnFormat(&projection->saved[i], entry.column, description);
        std::memcpy(description->formatName, entry.formatName, kNameWidth);
        description->formattedLength = static_cast<int16_t>(entry.formatWidth);
        description->formatDecimals = static_cast<int16_t>(entry.formatDecimals);
      }
    }
    ++usable;
  }
  projection->usableCount = usable;
  projection->textCount = usable - projection->numericCount;

  EngineCode rc = kEngineOk;
  if (toLoad > 0)
    rc = formats::load(component->owner, state->table, kDisplayFormats, loadList, toLoad);
  poolReleaseCleared(component->pool, loadList);
  if (failed(rc)) {
    restoreProjection(component, projection);
    unprepare(projection);
    return raiseCode(ctx, rc);
  }
  return kResultOk;
}

void applyProjection(Component* component, Projection* projection) {
  DataSetState* state = component->state;
  for (int32_t i = 0; i < projection->requestedCount; ++i) {
    SavedFormat& saved = projection->saved[i];
    if (saved.column == 0) continue;
    ColumnDescription* description = descriptionOf(state, saved.column);
    // The column's own format may have been loaded since the last read:
    // keep what is there now, so the restore puts back the current one.
    saveOwnFormat(&saved, saved.column, description);
    description->displayFormat = projection->entries[i].overrideFormat;
    description->formattedLength = static_cast<int16_t>(projection->entries[i].overrideLength);
  }
}

void restoreProjection(Component* component, Projection* projection) {
  DataSetState* state = component->state;
  // A column has at most one applied override (ProjectColumns refuses more),
  // so each saved format is the column's own.
  for (int32_t i = projection->requestedCount - 1; i >= 0; --i) {
    const SavedFormat& saved = projection->saved[i];
    if (saved.column == 0) continue;
    ColumnDescription* description = descriptionOf(state, saved.column);
    ProjectionEntry& entry = projection->entries[i];
    // Capture the override once, and only when a format was really loaded for it.
    if (entry.overrideFormat == nullptr && description->displayFormat != saved.format) {
      entry.overrideFormat = description->displayFormat;
      entry.overrideLength = description->formattedLength;
    }
    std::memcpy(description->formatName, saved.formatName, kNameWidth);
    description->formatWidth = static_cast<int16_t>(saved.formatWidth);
    description->formatDecimals = static_cast<int16_t>(saved.formatDecimals);
    description->displayFormat = saved.format;
    description->formattedLength = static_cast<int16_t>(saved.formattedLength);
  }
}

MethodResult ProjectColumns(Component* component, CallContext* ctx, int32_t numberColumns,
                            const ContextArray* projectedColumns,
                            const ContextArray* overrideFormatNames,
                            const ContextArray* overrideFormatWidths,
                            const ContextArray* overrideFormatDecimals,
                            const ContextArray* overrideInformatNames,
                            const ContextArray* overrideInformatWidths,
                            const ContextArray* overrideInformatDecimals, int32_t* bindKey,
                            int32_t* status) {
  DataSetState* state = component->state;
  if (!hasOpenTable(state)) return kResultNotEntered;
  *status = 0;
  if (numberColumns < 1) return kResultOutOfRange;
  if (elementCount(projectedColumns) != numberColumns) return kResultOutOfRange;
  const ContextArray* overrides[] = {overrideFormatNames,   overrideFormatWidths,
                                     overrideFormatDecimals, overrideInformatNames,
                                     overrideInformatWidths, overrideInformatDecimals};
  for (const ContextArray* array : overrides)
    if (!fits(array, numberColumns)) return kResultOutOfRange;
  // Checked before the columns are read: an array that claims more columns
  // than can be sized is not read at all.
  if (!fitsIn32Bits(numberColumns, kLargestEntrySize)) return kResultOutOfRange;
  // Column numbers index the engine's column tables.
  const int16_t* columns = elements<int16_t>(projectedColumns);
  for (int32_t i = 0; i < numberColumns; ++i)
    if (columns[i] < 1 || columns[i] > state->table->columnCount) return kResultOutOfRange;
  if (!overridesFitTheirColumns(columns, numberColumns, overrideFormatNames))
    return kResultOutOfRange;
  // The table holds 30 keys; a full table spends no key.
  if (state->bindKeyCount >= kBindKeyTableSize) return kResultOutOfRange;

  if (failed(ensureBindKeys(component))) return raiseCode(ctx, kResultNoStorage);
  int32_t key = state->bindKeyCount++;
  BindKeyEntry& slot = state->bindKeys[key];
  slot.key = key;
  MemoryPool* pool = component->pool;
  auto* projection = static_cast<Projection*>(allocateCleared(pool, 1, sizeof(Projection)));
  if (projection == nullptr) return raiseCode(ctx, kResultNoStorage);
  projection->requestedCount = numberColumns;
  projection->usableColumns =
      static_cast<int16_t*>(allocateCleared(pool, numberColumns, sizeof(int16_t)));
  projection->formatted =
      static_cast<int32_t*>(allocateCleared(pool, numberColumns, sizeof(int32_t)));
  projection->entries =
      static_cast<ProjectionEntry*>(allocateCleared(pool, numberColumns, sizeof(ProjectionEntry)));
  projection->saved =
      static_cast<SavedFormat*>(allocateCleared(pool, numberColumns, sizeof(SavedFormat)));
  if (projection->usableColumns == nullptr || projection->formatted == nullptr ||
      projection->entries == nullptr || projection->saved == nullptr) {
    // An incomplete projection is never kept: reads through its key answer 5.
    releaseProjection(component, projection);
    return raiseCode(ctx, kResultNoStorage);
  }

  for (int32_t i = 0; i < numberColumns; ++i) {
    ProjectionEntry& entry = projection->entries[i];
    entry.column = columns[i];
    std::memcpy(entry.formatName, kBlankName, kNameWidth);
    std::memcpy(entry.informatName, kBlankName, kNameWidth);
    takeOverride(overrideFormatNames, overrideFormatWidths, overrideFormatDecimals, i,
                 entry.formatName, &entry.formatWidth, &entry.formatDecimals);
    takeOverride(overrideInformatNames, overrideInformatWidths, overrideInformatDecimals, i,
                 entry.informatName, &entry.informatWidth, &entry.informatDecimals);
  }
  slot.projection = projection;
  *bindKey = key;
  return kResultOk;
}

}  // namespace qor
