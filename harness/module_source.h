#pragma once
// The one module every harness in a program binds. A program links exactly
// one of the two definitions, so it holds one copy of the module:
//   qor_harness_loaded  the library file qoryhr2.so, loaded as the host loads it
//   qor_harness_linked  the module's layers linked into the program, bound
//                       through the linked mcn_main
#include "host/modules/module_source.h"

namespace qor::harness {

// The source of the program's module.
host::ModuleSource moduleSource();

// Where the build put the module library, as this program names it
// (qor_harness_loaded only).
const char* moduleLibraryPath();

}  // namespace qor::harness
