#pragma once
// The engine's slot groups, each installed by its own file, and what the
// slot functions share.
#include <cstdint>
#include <string_view>

#include "1_host/engine_services.h"
#include "standin/engine_state.h"
#include "standin/stand_in_host.h"

namespace qor::standin {

// Vector 203 slots 84, 76, 59, 50, 45 and 11.
void installOpenSlots(StandInHost& host);
// Vector 203 slots 12, 17, 10, 35, 38, 39, 40, and vector 205.
void installRecordSlots(StandInHost& host);
// Vector 39 slot 42 and vector 203 slots 60, 92, 93, 94.
void installColumnSlots(StandInHost& host);
// Vector 203 slots 71, 66, 69, 70 and 36.
void installDefinitionSlots(StandInHost& host);

// Puts one entry function into a slot.
template <typename Entry>
void putSlot(StandInHost& host, uint32_t vector, uint32_t slot, Entry entry) {
  host.setSlot(vector, slot, reinterpret_cast<HostEntry>(entry));
}

// The open handle behind a module pointer; null when it is none.
inline OpenHandle* handleOf(const EngineTableHandle* handle) {
  return currentEngine().findHandle(handle);
}

// The open handle a cursor request names; null when there is no request or handle.
inline OpenHandle* handleOf(const CursorRequest* request) {
  return request != nullptr ? handleOf(request->table) : nullptr;
}

// The `length` characters at `text` without trailing blanks and NULs.
std::string_view trimmedText(const char* text, int32_t length);

// Gives `column` the name, label and formats a column description carries.
void takeDescribedNames(const ColumnDescription& description, ColumnSpec& column);

}  // namespace qor::standin
