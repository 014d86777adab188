/*
 * Keeps the host block pointer that callHost reads.
 */
#include "1_host/host_vectors.h"

namespace qor {

namespace {
HostBlock* g_hostBlock = nullptr;
}

HostBlock* boundHostBlock() { return g_hostBlock; }

// Must run before callHost, which dereferences the pointer.
void bindHostBlock(HostBlock* host) { g_hostBlock = host; }

}  // namespace qor
