#pragma once
// A user bind key's projection: the client's chosen columns, in its order,
// with optional display-format overrides.
#include <cstdint>

#include "1_host/engine_services.h"
#include "3_dataset/padded_text.h"

namespace qor {

// The client's request for one projected column.
struct ProjectionEntry {
  int16_t column;             // 1-based engine number, as passed
  char formatName[kNameWidth];         // blank-padded; eight blanks: no override
  int32_t formatWidth;
  int32_t formatDecimals;
  LoadedFormat* overrideFormat;  // captured after the first read
  int32_t overrideLength;
  char informatName[kNameWidth];
  int32_t informatWidth;
  int32_t informatDecimals;
};

// A column's own display format, kept while an override is applied.
struct SavedFormat {
  int16_t column;  // 0: no override applied for this entry
  char formatName[kNameWidth];
  int32_t formatWidth;
  int32_t formatDecimals;
  LoadedFormat* format;
  int32_t formattedLength;
};

struct Projection {
  int32_t usableCount;     // visible projected columns; 0 until prepared
  int32_t requestedCount;
  int32_t numericCount;    // unformatted numeric columns
  int32_t textCount;
  int16_t* usableColumns;  // requestedCount entries
  int32_t* formatted;      // requestedCount entries
  ProjectionEntry* entries;
  SavedFormat* saved;
};

}  // namespace qor
