#pragma once
// The host users run: its kernel (host block, vectors, pools, trace), the
// table engine, the format service, the object services' component
// references, the sibling modules and the monitor the class is built for.
// One host is alive at a time; the module keeps one host block.
#include <memory>

#include "host/contexts/component_references.h"
#include "host/engine/table_engine.h"
#include "host/format_service/format_service.h"
#include "host/formats/loaded_formats.h"
#include "host/kernel/kernel.h"
#include "host/modules/class_information.h"
#include "host/modules/host_monitor.h"
#include "host/modules/sibling_modules.h"
#include "host/storage/storage.h"

namespace qor::host {

class Host : public Kernel {
 public:
  // A host whose tables live in memory, as the tests that inject failures need.
  Host();
  // A host whose tables live in `storage`.
  explicit Host(std::unique_ptr<Storage> storage);
  ~Host() override;

  // The live host; aborts when there is none.
  static Host& current() { return static_cast<Host&>(Kernel::current()); }

  TableEngine& engine() { return *engine_; }
  FormatService& formats() { return *formats_; }
  // The object services' component references and link blocks.
  ReferenceStore& references() { return *references_; }
  // QORPECOM and QORPEBRG.
  SiblingModules& siblings() { return *siblings_; }
  // The monitor given to the module's class entry.
  HostMonitor& monitor() { return *monitor_; }
  // The class information given to the DataSet class object.
  const HostClassInformation& classInformation() const { return *classInformation_; }

 private:
  std::unique_ptr<LoadedFormats> loadedFormats_;
  std::unique_ptr<TableEngine> engine_;
  std::unique_ptr<FormatService> formats_;
  std::unique_ptr<ReferenceStore> references_;
  std::unique_ptr<SiblingModules> siblings_;
  std::unique_ptr<HostMonitor> monitor_;
  std::unique_ptr<HostClassInformation> classInformation_;
};

}  // namespace qor::host
