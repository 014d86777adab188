/*
 * Fills the monitor record from two kernel owners: one supplies the pool, the other serves as
 * memory owner.
 */
#include "host/modules/host_monitor.h"

#include "host/kernel/kernel.h"

namespace qor::host {

HostMonitor::HostMonitor(Kernel& host)
    : poolOwner_(host.makeOwner("monitor")), memoryOwner_(host.makeOwner("classes")) {
  record_.pool = poolOwner_.owner()->pool;
  record_.moduleRegistry = reinterpret_cast<ModuleRegistry*>(&registry_);
  record_.memoryOwner = memoryOwner_.owner();
}

}  // namespace qor::host
