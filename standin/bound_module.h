#pragma once
// The module as the host binds it: loaded by file name, bound with the host
// block through mcn_main, and its class entry found by following the image
// information to the module table.
#include <cstdint>
#include <string>

#include "1_host/class_data.h"
#include "1_host/image_information.h"
#include "standin/library_loader.h"

namespace qor::standin {

class StandInHost;

class BoundModule {
 public:
  // The value the host passes to mcn_main unless told otherwise.
  static constexpr uint32_t kHostValue = 0x51A7E;

  // Loads the library and calls its mcn_main; aborts when the library has no
  // mcn_main or its image information does not lead to a module table.
  BoundModule(StandInHost& host, const std::string& libraryPath, uint32_t hostValue = kHostValue);
  BoundModule(const BoundModule&) = delete;
  BoundModule& operator=(const BoundModule&) = delete;

  ModuleMainEntry mainEntry() const { return main_; }
  const ImageInformation* image() const { return image_; }
  const ModuleTable* moduleTable() const { return image_->moduleTables[0]; }
  // The class entry named by the module table (DataSetU_MAIN).
  ClassEntry classEntry() const { return moduleTable()->classEntry; }

 private:
  LoadedLibrary library_;
  ModuleMainEntry main_;
  const ImageInformation* image_;
};

}  // namespace qor::standin
