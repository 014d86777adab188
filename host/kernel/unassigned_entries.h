#pragma once
// Entries for the slots and services the host does not provide: each
// one aborts with a message naming what was called, so that a module call the
// host does not serve fails loudly instead of jumping through a null pointer.
#include <cstdint>

#include "1_host/host_vectors.h"
#include "host/kernel/kernel.h"

namespace qor::host {

// The entry of an unprovided slot of a host vector; it reads the vector number
// from its first argument, which every vector call passes.
HostEntry unassignedSlotEntry(uint32_t slot);

// The service tables of a call context.
enum class ServiceTable { kCall, kError, kObject };
constexpr uint32_t kServiceTableSize = 200;  // covers every entry number the module uses

// The entry of an unprovided call-context service.
HostEntry unassignedServiceEntry(ServiceTable table, uint32_t entry);

}  // namespace qor::host
