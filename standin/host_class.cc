/*
 * Brings a module's class to life for the host: the class entry yields the class data, whose init
 * function then builds the class object. A failure of either step aborts the process, so a
 * constructed HostClass has both.
 */
#include "standin/host_class.h"

#include <cstdio>
#include <cstdlib>

#include "standin/class_information.h"
#include "standin/host_monitor.h"
#include "standin/stand_in_host.h"

namespace qor::standin {

namespace {

[[noreturn]] void classFailure(const char* what, int32_t code) {
  std::fprintf(stderr, "stand-in host: %s failed with 0x%08X\n", what,
               static_cast<unsigned>(code));
  std::abort();
}

}  // namespace

HostClass::HostClass(StandInHost& host, const BoundModule& module, uint32_t hostValue) {
  uint32_t zeroWord = 1;
  ClassDataRequest request{host.monitor().get(), &classData_, &zeroWord};
  int32_t rc = module.classEntry()(0, &request);
  if (rc != 0) classFailure("the class entry", rc);
  rc = classData_->initClassObject(classData_, hostValue, host.classInformation().get(),
                                   &classObject_);
  if (rc != 0) classFailure("the class object init", rc);
}

// The class object is released before the class data it was built from is terminated.
HostClass::~HostClass() {
  ClassData* classData = classData_;
  classFunction<ClassCountFunction>(kClassRelease)(classObject_, nullptr, nullptr);
  classData->termClassData(classData);
}

}  // namespace qor::standin
