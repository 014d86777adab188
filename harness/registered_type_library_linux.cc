// The Linux registration: one catalog-made library for the whole process,
// entered for the neutral locale, which LoadRegTypeLib falls back to for
// every locale the module asks with.
#if !defined(_WIN32)

#include "harness/registered_type_library.h"

#include "1_host/class_ids.h"
#include "harness/type_library_double.h"
#include "platform/automation.h"

namespace qor::harness {

bool registerClientTypeLibrary() {
  // Never destroyed: the registry and the interface objects' cached type
  // information may point at it until the process ends.
  static TypeLibraryDouble* const library = new TypeLibraryDouble;
  const Guid& id = kTypeLibraryId;
  return SUCCEEDED(qorRegisterTypeLib(reinterpret_cast<const GUID&>(id), kTypeLibraryMajorVersion,
                                      kTypeLibraryMinorVersion, 0, library));
}

}  // namespace qor::harness

#endif
