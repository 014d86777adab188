#pragma once
// The class object's interface table: the fixed list of the interfaces a
// client can ask a DataSet for, each with its client function table.
#include <cstdint>

#include "framework/guid.h"
#include "module/host_vectors.h"

namespace qor {

// One interface a client can ask for, with its client function table.
struct InterfaceTableEntry {
  const Guid* iid;
  const HostEntry* functionTable;  // null until the client interface layer provides it
};

// The entries of kInterfaceTable.
constexpr int kInterfaceTableSize = 3;

// V1M0, V1M1 and support-error-info, in that order.
extern const InterfaceTableEntry kInterfaceTable[kInterfaceTableSize];

}  // namespace qor
