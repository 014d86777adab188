/*
 * Fills the monitor record with a pool and a memory owner made by the host, plus its own
 * registry's address.
 */
#include "standin/host_monitor.h"

#include "standin/stand_in_host.h"

namespace qor::standin {

HostMonitor::HostMonitor(StandInHost& host)
    : poolOwner_(host.makeOwner("monitor")), memoryOwner_(host.makeOwner("classes")) {
  record_.pool = poolOwner_.owner()->pool;
  record_.moduleRegistry = reinterpret_cast<ModuleRegistry*>(&registry_);
  record_.memoryOwner = memoryOwner_.owner();
}

}  // namespace qor::standin
