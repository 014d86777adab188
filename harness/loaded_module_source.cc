// The module of programs linking qor_harness_loaded: the shipped library file.
#include <string>

#include "harness/build_machine_path.h"
#include "harness/module_source.h"

namespace qor::harness {

const char* moduleLibraryPath() {
  static const std::string path = buildMachinePath(QOR_MODULE_LIBRARY);
  return path.c_str();
}

host::ModuleSource moduleSource() { return host::ModuleSource::library(moduleLibraryPath()); }

}  // namespace qor::harness
