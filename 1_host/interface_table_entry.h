#pragma once
// One entry of the class object's interface table: an interface a client can
// ask a DataSet for, with the client function table that serves it. The host
// walks the table up to the pair of nulls that ends it and builds every
// interface object from it.
#include "1_host/guid.h"
#include "1_host/host_vectors.h"

namespace qor {

struct InterfaceTableEntry {
  const Guid* iid;
  const HostEntry* functionTable;
};

}  // namespace qor
