#pragma once
// The cursor request every engine move starts from.
#include <cstdint>

#include "1_host/engine_services.h"

namespace qor {

// A request on `table` with the given intent and positioning mode; every other
// word zero, as the engine expects of a fresh request.
inline CursorRequest cursorRequest(EngineTableHandle* table, int32_t intent,
                                   int32_t positioningMode = kPositionNone) {
  CursorRequest cursor{};
  cursor.table = table;
  cursor.intent = intent;
  cursor.positioningMode = positioningMode;
  return cursor;
}

}  // namespace qor
