#pragma once
// The module as the host binds it: found through its source (a library file
// loaded by name, or an mcn_main linked into the program), bound with the
// host block through mcn_main, and its class entry found by following the
// image information to the module table.
#include <cstdint>
#include <optional>
#include <string>

#include "1_host/class_data.h"
#include "1_host/image_information.h"
#include "host/modules/library_loader.h"
#include "host/modules/module_source.h"

namespace qor::host {

class Kernel;

class BoundModule {
 public:
  // The value the host passes to mcn_main unless told otherwise.
  static constexpr uint32_t kHostValue = 0x51A7E;

  // Loads the library (for a library source) and calls its mcn_main; aborts
  // when there is no mcn_main or its image information does not lead to a
  // module table.
  BoundModule(Kernel& host, const ModuleSource& source, uint32_t hostValue = kHostValue);
  BoundModule(const BoundModule&) = delete;
  BoundModule& operator=(const BoundModule&) = delete;

  // The library's path or the linked module's name.
  const std::string& name() const { return name_; }
  ModuleMainEntry mainEntry() const { return main_; }
  const ImageInformation* image() const { return image_; }
  const ModuleTable* moduleTable() const { return image_->moduleTables[0]; }
  // The class entry named by the module table (DataSetU_MAIN).
  ClassEntry classEntry() const { return moduleTable()->classEntry; }

 private:
  std::string name_;
  std::optional<LoadedLibrary> library_;
  ModuleMainEntry main_;
  const ImageInformation* image_;
};

}  // namespace qor::host
