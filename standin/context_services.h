#pragma once
// The call, error and object service tables every stand-in CallContext points at.
#include "1_host/host_vectors.h"

namespace qor::standin {

// Tables shared by every context; entries find their HostContext through the
// CallContext they are given.
const HostEntry* callServiceTable();
const HostEntry* errorServiceTable();
const HostEntry* objectServiceTable();

}  // namespace qor::standin
