#pragma once
// The table engine's records and the typed calls of the four vectors that do
// all table work: the engine (203), the record service (205), the column
// description service (39) and the format service (30). Each answers an
// EngineCode.
#include <cstdint>

#include "1_host/engine_code.h"
#include "1_host/host_vectors.h"

namespace qor {

struct MemoryOwner;
struct LoadedFormat;      // a format loaded by the format service; the host's record
struct EngineDefinition;  // an open column definition; the host's record

// Access and open mode words passed to the engine.
constexpr int32_t kModeRead = 0x4000001;
constexpr int32_t kModeUpdate = 0x14000008;
constexpr int32_t kModeExclusive = 0x18000008;
constexpr int32_t kModeMemberUpdate = 0x10000008;
constexpr int32_t kModeReopenUpdate = 0x11000008;
constexpr int32_t kOpenModeCreate = 2;  // bit value in the open mode: table being created

// One qualifier slot of the open request.
struct OpenQualifierSlot {
  int32_t present;  // 1 when the slot holds a value
  char value[8];    // blank-padded
};
QOR_CHECK_SIZE(OpenQualifierSlot, 12);

// The block passed to the engine's open (640 bytes, zero-filled before use).
// The engine may keep parsed options in the areas the DataSet leaves alone.
struct EngineOpenRequest {
  char libraryName[8];
  uint8_t engineArea8[12];
  int16_t memberNameLength;
  char memberName[32];
  char memberType[8];
  uint8_t engineArea62[2];
  int32_t openMode;
  uint8_t engineArea68[4];
  int32_t minusOne;
  uint8_t engineArea76[68];
  OpenQualifierSlot qualifiers[3];
  uint8_t engineArea180[16];
  int16_t secondaryNameLength;
  char secondaryName[256];
  uint8_t engineArea454[2];
  int16_t controlValue;  // 8 when updates need the record lock, else 2
  uint8_t engineArea458[34];
  MemoryOwner* owner;
  uint8_t engineArea496[144];
};
QOR_CHECK_SIZE(EngineOpenRequest, 640);
QOR_CHECK_OFFSET(EngineOpenRequest, libraryName, 0);
QOR_CHECK_OFFSET(EngineOpenRequest, memberNameLength, 20);
QOR_CHECK_OFFSET(EngineOpenRequest, memberName, 22);
QOR_CHECK_OFFSET(EngineOpenRequest, memberType, 54);
QOR_CHECK_OFFSET(EngineOpenRequest, openMode, 64);
QOR_CHECK_OFFSET(EngineOpenRequest, minusOne, 72);
QOR_CHECK_OFFSET(EngineOpenRequest, qualifiers, 144);
QOR_CHECK_OFFSET(EngineOpenRequest, secondaryNameLength, 196);
QOR_CHECK_OFFSET(EngineOpenRequest, secondaryName, 198);
QOR_CHECK_OFFSET(EngineOpenRequest, controlValue, 456);
QOR_CHECK_OFFSET(EngineOpenRequest, owner, 492);

// What the engine's describe (attribute kind 1) fills.
struct TableDescription {
  uint8_t engineArea0[80];
  double dateCreated;
  double dateModified;
  uint8_t engineArea96[12];
  int32_t bookmarkLength;
  uint8_t engineArea112[8];
  char type[8];
  int16_t labelLength;
  char label[258];
  int32_t recordLength;
  uint8_t engineArea392[44];
  int32_t attributes;
  uint8_t engineArea440[72];
  char compressionRoutine[8];
};
QOR_CHECK_SIZE(TableDescription, 520);
QOR_CHECK_OFFSET(TableDescription, dateCreated, 80);
QOR_CHECK_OFFSET(TableDescription, dateModified, 88);
QOR_CHECK_OFFSET(TableDescription, bookmarkLength, 108);
QOR_CHECK_OFFSET(TableDescription, type, 120);
QOR_CHECK_OFFSET(TableDescription, labelLength, 128);
QOR_CHECK_OFFSET(TableDescription, label, 130);
QOR_CHECK_OFFSET(TableDescription, recordLength, 388);
QOR_CHECK_OFFSET(TableDescription, attributes, 436);
QOR_CHECK_OFFSET(TableDescription, compressionRoutine, 512);

constexpr int32_t kTableIndexed = 0x40;
constexpr int32_t kTableOffsetAddressable = 0x01;

// Table attribute kinds of engine slot 50.
enum TableAttribute : int32_t {
  kAttributeDescribe = 1,
  kAttributeType = 21,
  kAttributeLabel = 22,
  kAttributeLogicalCount = 24,
};

// Column types of ColumnAttributes and ColumnDescription.
constexpr uint8_t kNumericColumn = 1;
constexpr uint8_t kCharacterColumn = 2;
constexpr uint8_t kColumnHidden = 0x01;  // ColumnAttributes flag

// One entry per engine column, in column-number order.
struct ColumnAttributes {
  uint32_t engineWord0;
  int32_t length;
  uint8_t engineArea8[2];
  uint8_t type;
  uint8_t flags;
};
QOR_CHECK_SIZE(ColumnAttributes, 12);
QOR_CHECK_OFFSET(ColumnAttributes, length, 4);
QOR_CHECK_OFFSET(ColumnAttributes, type, 10);
QOR_CHECK_OFFSET(ColumnAttributes, flags, 11);

// The engine's column description; the same record defines a new column.
struct ColumnDescription {
  uint8_t engineArea0[12];
  int16_t formatWidth;
  int16_t formatDecimals;
  int16_t informatWidth;
  int16_t informatDecimals;
  uint8_t engineArea20[16];
  int32_t length;
  uint8_t engineArea40[4];
  int16_t nameLength;
  int16_t labelLength;
  char formatName[8];
  char informatName[8];
  uint8_t type;
  uint8_t sortIndicator;
  uint8_t engineArea66[2];
  LoadedFormat* displayFormat;
  LoadedFormat* inputFormat;
  uint8_t engineArea76[8];
  const char* name;
  const char* label;
  uint8_t engineArea92[2];
  int16_t formattedLength;
};
QOR_CHECK_SIZE(ColumnDescription, 96);
QOR_CHECK_OFFSET(ColumnDescription, formatWidth, 12);
QOR_CHECK_OFFSET(ColumnDescription, formatDecimals, 14);
QOR_CHECK_OFFSET(ColumnDescription, informatWidth, 16);
QOR_CHECK_OFFSET(ColumnDescription, informatDecimals, 18);
QOR_CHECK_OFFSET(ColumnDescription, length, 36);
QOR_CHECK_OFFSET(ColumnDescription, nameLength, 44);
QOR_CHECK_OFFSET(ColumnDescription, labelLength, 46);
QOR_CHECK_OFFSET(ColumnDescription, formatName, 48);
QOR_CHECK_OFFSET(ColumnDescription, informatName, 56);
QOR_CHECK_OFFSET(ColumnDescription, type, 64);
QOR_CHECK_OFFSET(ColumnDescription, sortIndicator, 65);
QOR_CHECK_OFFSET(ColumnDescription, displayFormat, 68);
QOR_CHECK_OFFSET(ColumnDescription, inputFormat, 72);
QOR_CHECK_OFFSET(ColumnDescription, name, 84);
QOR_CHECK_OFFSET(ColumnDescription, label, 88);
QOR_CHECK_OFFSET(ColumnDescription, formattedLength, 94);

// The engine's table handle. The DataSet reads these fields directly.
struct EngineTableHandle {
  uint8_t engineArea0[52];
  ColumnAttributes* columnAttributes;        // one per engine column
  ColumnDescription** columnDescriptions;    // one per engine column
  uint8_t engineArea60[64];
  int32_t modeWord;                          // current access mode
  uint8_t engineArea128[16];
  int32_t openedByDataSet;                   // the DataSet writes 1 after opening
  uint8_t engineArea148[64];
  int32_t columnNumberCapacity;              // int16 entries a column list needs
  uint8_t engineArea216[40];
  int32_t columnCount;                       // engine columns
  uint8_t engineArea260[288];
  const int32_t* physicalRecordCount;
  uint8_t engineArea552[8];
};
QOR_CHECK_SIZE(EngineTableHandle, 560);
QOR_CHECK_OFFSET(EngineTableHandle, columnAttributes, 52);
QOR_CHECK_OFFSET(EngineTableHandle, columnDescriptions, 56);
QOR_CHECK_OFFSET(EngineTableHandle, modeWord, 124);
QOR_CHECK_OFFSET(EngineTableHandle, openedByDataSet, 144);
QOR_CHECK_OFFSET(EngineTableHandle, columnNumberCapacity, 212);
QOR_CHECK_OFFSET(EngineTableHandle, columnCount, 256);
QOR_CHECK_OFFSET(EngineTableHandle, physicalRecordCount, 548);

// Positioning modes of a CursorRequest.
enum PositioningMode : int32_t {
  kPositionNone = 0,
  kPositionFirst = 1,
  kPositionBookmark = 2,
  kPositionLast = 3,
  kPositionNumber = 4,
  kPositionPrevious = 5,
  kPositionSkip = 6,
  kPositionCurrent = 7,
  kPositionNext = 11,
};

// Intents of a CursorRequest.
enum CursorIntent : int32_t {
  kIntentNote = 0,
  kIntentChange = 4,  // rewrite and delete
  kIntentAdd = 8,
  kIntentRead = 12,   // + 1 forward / + 2 backward with positioning by number
};

// The record of every positioning, fetch, add, rewrite and delete: eleven
// words, zero-filled before use.
struct CursorRequest {
  EngineTableHandle* table;
  const uint8_t* targetBookmark;  // positioning mode 2
  uint8_t* currentBookmark;       // caller's buffer, or 0: the engine points it at the record's bookmark
  int32_t word4;
  int32_t count;                  // record number or skip count; after a fetch, the record's number
  int32_t word6;
  int32_t intent;
  int32_t positioningMode;
  int32_t words9[3];
};
QOR_CHECK_SIZE(CursorRequest, 44);
QOR_CHECK_OFFSET(CursorRequest, targetBookmark, 4);
QOR_CHECK_OFFSET(CursorRequest, currentBookmark, 8);
QOR_CHECK_OFFSET(CursorRequest, count, 16);
QOR_CHECK_OFFSET(CursorRequest, intent, 24);
QOR_CHECK_OFFSET(CursorRequest, positioningMode, 28);

// Input conversion request of the format service (ten words).
struct InformatRequest {
  int32_t width;
  int32_t decimals;
  const char* text;
  int32_t textLength;
  uint8_t* output;
  int32_t outputLength;
  int32_t words7[2];
  MemoryOwner* owner;
  int32_t word10;
};
QOR_CHECK_SIZE(InformatRequest, 40);
QOR_CHECK_OFFSET(InformatRequest, text, 8);
QOR_CHECK_OFFSET(InformatRequest, output, 16);
QOR_CHECK_OFFSET(InformatRequest, owner, 32);

// Format kinds of the format service's load.
constexpr int32_t kDisplayFormats = 70;
constexpr int32_t kInputFormats = 73;

// Slots of the four vectors.
enum EngineSlot : uint32_t {
  kEngineAddRecord = 10,
  kEngineCloseTable = 11,
  kEnginePosition = 12,
  kEngineNotePosition = 17,
  kEngineCopyStoredText = 35,
  kEngineReleaseDefinition = 36,
  kEngineStoreValue = 38,
  kEngineNumericValue = 39,
  kEngineCopyFormattedText = 40,
  kEngineSetAccessMode = 45,
  kEngineTableAttribute = 50,
  kEnginePrepareColumns = 59,
  kEngineFindColumn = 60,
  kEngineInitColumnDefinition = 66,
  kEngineAddColumn = 69,
  kEngineCompleteDefinition = 70,
  kEngineOpenDefinition = 71,
  kEngineOpenTable = 76,
  kEngineParseOptions = 84,
  kEngineSetColumnLabel = 92,
  kEngineWriteColumnDefinition = 93,
  kEngineSetColumnName = 94,
};
enum RecordServiceSlot : uint32_t {
  kRecordDelete = 14,
  kRecordReleaseLock = 17,
  kRecordRewrite = 18,
};
enum ColumnServiceSlot : uint32_t { kColumnDescribe = 42 };
enum FormatServiceSlot : uint32_t {
  kFormatConvertInput = 9,
  kFormatRelease = 25,
  kFormatLoad = 26,
};

// Calls an engine slot and takes its answer as an engine code.
template <typename... Args>
inline EngineCode callEngine(uint32_t vector, uint32_t slot, Args... args) {
  return EngineCode{callHost<int32_t>(vector, slot, args...)};
}

namespace engine {

inline EngineCode parseOptions(const char* options, EngineOpenRequest* request) {
  return callEngine(kEngineVector, kEngineParseOptions, int32_t{0}, options, request,
                    int32_t{1});
}
inline EngineCode openTable(EngineTableHandle** handleOut, EngineOpenRequest* request) {
  return callEngine(kEngineVector, kEngineOpenTable, handleOut, request);
}
inline EngineCode prepareColumns(EngineTableHandle* table) {
  int32_t unused = 0;
  return callEngine(kEngineVector, kEnginePrepareColumns, table, &unused);
}
inline EngineCode tableAttribute(EngineTableHandle* table, int32_t kind, void* data) {
  return callEngine(kEngineVector, kEngineTableAttribute, table, kind, data);
}
inline EngineCode setAccessMode(EngineTableHandle* table, int32_t mode) {
  return callEngine(kEngineVector, kEngineSetAccessMode, table, mode);
}
inline EngineCode closeTable(EngineTableHandle* table) {
  return callEngine(kEngineVector, kEngineCloseTable, table, int32_t{0});
}
inline EngineCode position(CursorRequest* request) {
  return callEngine(kEngineVector, kEnginePosition, request);
}
inline EngineCode notePosition(CursorRequest* request) {
  return callEngine(kEngineVector, kEngineNotePosition, request);
}
inline EngineCode addRecord(CursorRequest* request) {
  return callEngine(kEngineVector, kEngineAddRecord, request);
}
inline EngineCode copyStoredText(EngineTableHandle* table, int32_t column, int32_t length,
                                 char* buffer) {
  return callEngine(kEngineVector, kEngineCopyStoredText, table, column, length, buffer);
}
inline EngineCode copyFormattedText(EngineTableHandle* table, int32_t column, int32_t length,
                                    char* buffer) {
  return callEngine(kEngineVector, kEngineCopyFormattedText, table, column, length,
                    buffer);
}
inline EngineCode numericValue(EngineTableHandle* table, int32_t column, double* value) {
  return callEngine(kEngineVector, kEngineNumericValue, table, column, value);
}
inline EngineCode storeValue(EngineTableHandle* table, int32_t column, const void* value,
                             int32_t length) {
  return callEngine(kEngineVector, kEngineStoreValue, table, column, value, length);
}
inline EngineCode findColumn(EngineTableHandle* table, const char* name, int32_t length,
                             int16_t* numberOut) {
  int32_t unused = 0;
  return callEngine(kEngineVector, kEngineFindColumn, table, name, length, numberOut,
                    &unused);
}
inline EngineCode setColumnLabel(EngineTableHandle* table, ColumnDescription* description,
                                 const char* label, int32_t length) {
  return callEngine(kEngineVector, kEngineSetColumnLabel, table, description, label,
                    length);
}
inline EngineCode setColumnName(EngineTableHandle* table, ColumnDescription* description,
                                const char* name, int32_t length) {
  return callEngine(kEngineVector, kEngineSetColumnName, table, description, name,
                    length);
}
inline EngineCode writeColumnDefinition(EngineTableHandle* table, int32_t column,
                                        ColumnDescription* description) {
  return callEngine(kEngineVector, kEngineWriteColumnDefinition, table, column,
                    description);
}
inline EngineCode openDefinition(EngineTableHandle* table, int32_t columnCount,
                                 EngineDefinition** definitionOut) {
  return callEngine(kEngineVector, kEngineOpenDefinition, table, columnCount, int32_t{0},
                    definitionOut);
}
inline EngineCode initColumnDefinition(ColumnDescription* description) {
  return callEngine(kEngineVector, kEngineInitColumnDefinition, description);
}
inline EngineCode addColumn(EngineDefinition* definition, ColumnDescription* description,
                            int16_t* numberOut) {
  return callEngine(kEngineVector, kEngineAddColumn, definition, description, int32_t{0},
                    int32_t{0}, int32_t{0}, numberOut, int32_t{0});
}
inline EngineCode completeDefinition(EngineDefinition* definition) {
  return callEngine(kEngineVector, kEngineCompleteDefinition, definition);
}
inline EngineCode releaseDefinition(EngineDefinition* definition) {
  return callEngine(kEngineVector, kEngineReleaseDefinition, definition);
}

}  // namespace engine

namespace records {

inline EngineCode deleteCurrent(EngineTableHandle* table) {
  return callEngine(kRecordServiceVector, kRecordDelete, table);
}
inline EngineCode rewriteCurrent(CursorRequest* request) {
  return callEngine(kRecordServiceVector, kRecordRewrite, request);
}
inline EngineCode releaseRecordLock(CursorRequest* request) {
  return callEngine(kRecordServiceVector, kRecordReleaseLock, request);
}

}  // namespace records

namespace columns {

inline EngineCode describe(EngineTableHandle* table, int32_t column,
                           ColumnDescription** descriptionOut) {
  return callEngine(kColumnServiceVector, kColumnDescribe, table, column, descriptionOut);
}

}  // namespace columns

namespace formats {

inline EngineCode load(MemoryOwner* owner, EngineTableHandle* table, int32_t kind,
                       const int16_t* columns, int32_t count) {
  return callEngine(kFormatServiceVector, kFormatLoad, owner, table, kind, columns, count);
}
inline EngineCode convertInput(InformatRequest* request, LoadedFormat* inputFormat) {
  return callEngine(kFormatServiceVector, kFormatConvertInput, request, inputFormat);
}
inline EngineCode release(MemoryOwner* owner, LoadedFormat* format) {
  return callEngine(kFormatServiceVector, kFormatRelease, owner, format);
}

}  // namespace formats

}  // namespace qor
