#pragma once
// The call, error and object service tables every host CallContext points at.
#include "1_host/host_vectors.h"

namespace qor::host {

// Tables shared by every context; entries find their HostContext through the
// CallContext they are given.
const HostEntry* callServiceTable();
const HostEntry* errorServiceTable();
const HostEntry* objectServiceTable();

}  // namespace qor::host
