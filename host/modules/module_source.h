#pragma once
// Where the host finds a module's mcn_main: in a library file it loads, or
// already linked into the program. Binding is the same from there on.
#include <string>

#include "1_host/image_information.h"

namespace qor::host {

class ModuleSource {
 public:
  // The module in the library file at `path`, loaded when it is bound.
  static ModuleSource library(std::string path);
  // The module whose mcn_main `entry` is linked into the program; `name`
  // names it in reports.
  static ModuleSource linked(ModuleMainEntry entry, std::string name);

  bool isLibrary() const { return isLibrary_; }
  // The library's path, or the linked module's name.
  const std::string& name() const { return name_; }
  // The linked mcn_main; null for a library file.
  ModuleMainEntry linkedEntry() const { return entry_; }

 private:
  ModuleSource(bool isLibrary, ModuleMainEntry entry, std::string name);

  bool isLibrary_;
  ModuleMainEntry entry_;
  std::string name_;
};

}  // namespace qor::host
