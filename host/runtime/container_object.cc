/*
 * Gives the host a component reference whose class answers one gate and aborts the process at the
 * other slots. The constructor enters the reference in a process-wide map, through which the
 * static gate, given only a bare reference, gets back to its object; the destructor takes the
 * entry out.
 */
#include "host/runtime/container_object.h"

#include <cstdlib>
#include <cstring>
#include <map>

namespace qor::host {

namespace {
[[noreturn]] void unexpectedGate() { std::abort(); }

std::map<ComponentReference*, ContainerObject*>& containers() {
  static std::map<ComponentReference*, ContainerObject*> byReference;
  return byReference;
}
}  // namespace

ContainerObject::ContainerObject() {
  std::memcpy(reference_.eye, "CREF", 4);
  reference_.referenceCount = 1;
  reference_.pClassObject = &classObject_;
  std::memcpy(classObject_.eye, "CLAS", 4);
  classObject_.referenceCount = 1;
  // The loop must come first, since it would overwrite the notify gate if it ran later.
  for (HostEntry& gate : gates_) gate = reinterpret_cast<HostEntry>(&unexpectedGate);
  gates_[kContainerNotifyGate] = reinterpret_cast<HostEntry>(&ContainerObject::notifyGate);
  classObject_.gateTable = gates_;
  containers()[&reference_] = this;
}

ContainerObject::~ContainerObject() { containers().erase(&reference_); }

// The container drops the departing DataSet from its list and gives back the
// count it was handed with it.
int32_t ContainerObject::notifyGate(ComponentReference* target, CallContext*,
                                    ComponentReference* departing) {
  ContainerObject* self = containers().at(target);
  self->departures_.push_back(departing);
  --departing->referenceCount;
  return 0;
}

}  // namespace qor::host
