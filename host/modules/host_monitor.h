#pragma once
// The host's monitor as the module's class entry receives it: its pool (the
// class data comes from it), its module registry (where sibling modules are
// found by name) and its memory owner (class objects come from its pool).
#include "1_host/monitor.h"
#include "host/kernel/counted_pool.h"

namespace qor::host {

class Kernel;

class HostMonitor {
 public:
  explicit HostMonitor(Kernel& host);
  HostMonitor(const HostMonitor&) = delete;
  HostMonitor& operator=(const HostMonitor&) = delete;

  Monitor* get() { return &record_; }
  // The owner whose pool is the monitor's pool.
  HostOwner& poolOwner() { return poolOwner_; }
  // The monitor's memory owner.
  HostOwner& memoryOwner() { return memoryOwner_; }
  ModuleRegistry* registry() { return record_.moduleRegistry; }

 private:
  // What the registry handle points at; the registry itself is the host's
  // table of modules (Kernel::registerModule).
  struct RegistryRecord {
    char eye[4];
  };
  HostOwner& poolOwner_;
  HostOwner& memoryOwner_;
  RegistryRecord registry_{{'M', 'R', 'E', 'G'}};
  Monitor record_{};
};

}  // namespace qor::host
