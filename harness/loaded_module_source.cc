// The module of programs linking qor_harness_loaded: the shipped library file.
#include "harness/module_source.h"

namespace qor::harness {

const char* moduleLibraryPath() { return QOR_MODULE_LIBRARY; }

standin::ModuleSource moduleSource() { return standin::ModuleSource::library(moduleLibraryPath()); }

}  // namespace qor::harness
