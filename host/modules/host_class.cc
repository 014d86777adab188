/*
 * Creates the class data through the module's class entry, makes one class object from it, and
 * undoes both in reverse order on destruction.
 */
#include "host/modules/host_class.h"

#include <cstdio>
#include <cstdlib>

#include "host/modules/class_information.h"
#include "host/modules/host_monitor.h"

namespace qor::host {

namespace {

[[noreturn]] void classFailure(const char* what, int32_t code) {
  std::fprintf(stderr, "host: %s failed with 0x%08X\n", what,
               static_cast<unsigned>(code));
  std::abort();
}

}  // namespace

HostClass::HostClass(HostMonitor& monitor, const HostClassInformation& information,
                     const BoundModule& module, uint32_t hostValue) {
  uint32_t zeroWord = 1;
  // The request carries the address of classData_, which the class entry fills in; the init call
  // below depends on it.
  ClassDataRequest request{monitor.get(), &classData_, &zeroWord};
  int32_t rc = module.classEntry()(0, &request);
  if (rc != 0) classFailure("the class entry", rc);
  rc = classData_->initClassObject(classData_, hostValue, information.get(),
                                   &classObject_);
  if (rc != 0) classFailure("the class object init", rc);
}

HostClass::~HostClass() {
  ClassData* classData = classData_;
  // The release is called through the class object's own function table, so it must come before
  // the class data ends.
  classFunction<ClassCountFunction>(kClassRelease)(classObject_, nullptr, nullptr);
  classData->termClassData(classData);
}

}  // namespace qor::host
