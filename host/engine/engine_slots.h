#pragma once
// The engine's slot groups, each installed by its own file, and what the
// slot functions share.
#include <cstdint>
#include <string_view>

#include "1_host/engine_services.h"
#include "host/engine/engine_state.h"
#include "host/kernel/kernel.h"

namespace qor::host {

// Vector 203 slots 84, 76, 59, 50, 45 and 11.
void installOpenSlots(Kernel& host);
// Vector 203 slots 12, 17, 10, 35, 38, 39, 40, and vector 205.
void installRecordSlots(Kernel& host);
// Vector 39 slot 42 and vector 203 slots 60, 92, 93, 94.
void installColumnSlots(Kernel& host);
// Vector 203 slots 71, 66, 69, 70 and 36.
void installDefinitionSlots(Kernel& host);

// Puts one entry function into a slot.
template <typename Entry>
void putSlot(Kernel& host, uint32_t vector, uint32_t slot, Entry entry) {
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

}  // namespace qor::host
