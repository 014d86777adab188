#pragma once
// The record a DataSet's creator passes to init.
#include <cstdint>

#include "1_host/context_array.h"
#include "1_host/engine_services.h"

namespace qor {

struct ComponentReference;

struct DataSetOpenRequest {
  int16_t readOnly;
  int16_t updateNeedsLock;
  const char* libraryName;
  const char* memberName;       // at most 32 characters
  const char* options;          // engine options, or null
  const char* secondaryName;    // passed only when not read-only; at most 256 characters
  int32_t openMode;             // bit value 2: the table is being created
  const ContextArray* openQualifiers;  // null, or 0 or 3 texts
  EngineTableHandle* table;     // out: the opened handle
  ComponentReference* container;  // count at byte 16
  int16_t trimCharacterValues;
};
QOR_CHECK_SIZE(DataSetOpenRequest, 40);
QOR_CHECK_OFFSET(DataSetOpenRequest, libraryName, 4);
QOR_CHECK_OFFSET(DataSetOpenRequest, memberName, 8);
QOR_CHECK_OFFSET(DataSetOpenRequest, options, 12);
QOR_CHECK_OFFSET(DataSetOpenRequest, secondaryName, 16);
QOR_CHECK_OFFSET(DataSetOpenRequest, openMode, 20);
QOR_CHECK_OFFSET(DataSetOpenRequest, openQualifiers, 24);
QOR_CHECK_OFFSET(DataSetOpenRequest, table, 28);
QOR_CHECK_OFFSET(DataSetOpenRequest, container, 32);
QOR_CHECK_OFFSET(DataSetOpenRequest, trimCharacterValues, 36);

// The ten arrays of defineVariables, in order.
struct DefineVariablesBlock {
  const ContextArray* columnNames;
  const ContextArray* columnLabels;
  const ContextArray* columnTypes;
  const ContextArray* columnLengths;
  const ContextArray* formatNames;
  const ContextArray* formatWidths;
  const ContextArray* formatDecimals;
  const ContextArray* informatNames;
  const ContextArray* informatWidths;
  const ContextArray* informatDecimals;
};
QOR_CHECK_SIZE(DefineVariablesBlock, 40);

}  // namespace qor
