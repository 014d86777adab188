#pragma once
// The class object's interface table: the fixed list of the interfaces a
// client can ask a DataSet for, each with its client function table. The
// host walks it up to the pair of nulls that ends it.
#include <cstdint>

#include "1_host/guid.h"
#include "1_host/host_vectors.h"

namespace qor {

// One interface a client can ask for, with its client function table.
struct InterfaceTableEntry {
  const Guid* iid;
  const HostEntry* functionTable;  // null until the client interface layer provides it
};

// The interfaces of kInterfaceTable; the table has one more entry, the end.
constexpr int kClientInterfaceCount = 3;

// V1M0, V1M1 and support-error-info, in that order, then two nulls.
extern const InterfaceTableEntry kInterfaceTable[kClientInterfaceCount + 1];

}  // namespace qor
