#pragma once
// A container object of the host: the holder of DataSets. It is a component
// reference of another class whose gate 13 is told when a DataSet goes away.
#include <cstdint>
#include <vector>

#include "1_host/class_object.h"
#include "1_host/component.h"

namespace qor::host {

class ContainerObject {
 public:
  ContainerObject();
  ~ContainerObject();
  ContainerObject(const ContainerObject&) = delete;
  ContainerObject& operator=(const ContainerObject&) = delete;

  // The reference a DataSet's creator passes as its container (count 1).
  ComponentReference* reference() { return &reference_; }
  int32_t referenceCount() const { return reference_.referenceCount; }
  // References passed to gate 13, in order.
  const std::vector<ComponentReference*>& departures() const { return departures_; }

 private:
  static int32_t notifyGate(ComponentReference* target, CallContext* ctx,
                            ComponentReference* departing);
  ComponentReference reference_{};
  ClassObject classObject_{};
  HostEntry gates_[29]{};
  std::vector<ComponentReference*> departures_;
};

}  // namespace qor::host
