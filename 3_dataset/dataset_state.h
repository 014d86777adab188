#pragma once
// The one state record of a DataSet: the open table and everything the
// methods cache from it. Created zero-filled with the component.
#include <cstdint>

#include "1_host/engine_services.h"

namespace qor {

struct Projection;
struct ComponentReference;

constexpr int32_t kBindKeyTableSize = 30;
constexpr int32_t kFirstUserBindKey = 5;

struct BindKeyEntry {
  int32_t key;
  Projection* projection;  // none for the predefined keys
};

// Sequential modes remembered between reads.
constexpr int32_t kNoDirection = 0;

struct DataSetState {
  int16_t readOnly;
  int16_t updateNeedsLock;
  int16_t trimCharacterValues;
  EngineTableHandle* table;
  int32_t columnCount;            // visible columns
  int16_t* columnNumbers;         // 1-based engine numbers of the visible columns
  EngineDefinition* defineHandle;
  int32_t characterColumnCount;
  int32_t numericColumnCount;
  int32_t bookmarkLength;
  BindKeyEntry* bindKeys;         // kBindKeyTableSize entries, allocated on first use
  int32_t bindKeyCount;           // next key to issue
  int32_t formatsLoaded;
  int32_t informatsLoaded;
  int32_t recordLocked;
  uint8_t* lockedBookmark;
  uint8_t* recordBuffer;
  int32_t lastDirection;
  ComponentReference* container;
  char* name;
  char* label;
  char type[9];
  double dateCreated;
  double dateModified;
  int32_t recordLength;
  char compressionRoutine[9];
  int32_t isIndexed;
  int32_t isOffsetAddressable;
  EngineOpenRequest* openRequest;
};

// Whether the DataSet has a table to work on. It has none before a successful
// open and after a failed column definition closed it; a method that needs the
// table then answers kResultNotEntered (8) and touches nothing.
inline bool hasOpenTable(const DataSetState* state) { return state->table != nullptr; }

}  // namespace qor
