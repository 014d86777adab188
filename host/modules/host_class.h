#pragma once
// The DataSet class as the host holds it: the class data block built by the
// module's class entry for the host's monitor, and one class object made
// from it with the host's class information. From here on the host reaches
// the class only through the class data block and the class object.
#include <cstdint>

#include "1_host/class_data.h"
#include "1_host/class_function_table.h"
#include "1_host/class_object.h"
#include "host/modules/bound_module.h"

namespace qor::host {

class HostMonitor;
class HostClassInformation;

class HostClass {
 public:
  // The host value given to the class object.
  static constexpr uint32_t kClassHostValue = 0xC1A55;

  // Aborts when the class entry or the class object init fails.
  HostClass(HostMonitor& monitor, const HostClassInformation& information,
            const BoundModule& module, uint32_t hostValue = kClassHostValue);
  // Gives back the host's count on the class object (the last count
  // terminates it), then ends the class data.
  ~HostClass();
  HostClass(const HostClass&) = delete;
  HostClass& operator=(const HostClass&) = delete;

  ClassData* classData() const { return classData_; }
  ClassObject* classObject() const { return classObject_; }

  // Class function `entry` of the class object, as Function.
  template <typename Function>
  Function classFunction(int entry) const {
    return reinterpret_cast<Function>(classObject_->functionTable[entry]);
  }
  // A new component through DataSetClassNew, with ctx's memory owner.
  int32_t newComponent(CallContext* ctx, ComponentReference** referenceOut) const {
    return classFunction<ClassNewFunction>(kClassNew)(classObject_, ctx, referenceOut);
  }

 private:
  ClassData* classData_ = nullptr;
  ClassObject* classObject_ = nullptr;
};

}  // namespace qor::host
