/*
 * Builds the host's parts in order of dependence and takes them down in reverse.
 */
#include "host/host.h"

#include "host/storage/memory/memory_storage.h"

namespace qor::host {

Host::Host() : Host(std::make_unique<MemoryStorage>()) {}

Host::Host(std::unique_ptr<Storage> storage) {
  // Made first because the format service keeps a reference to this set.
  loadedFormats_ = std::make_unique<LoadedFormats>();
  engine_ = std::make_unique<TableEngine>(*this, std::move(storage));
  engine_->install();
  formats_ = std::make_unique<FormatService>(*this, *loadedFormats_);
  formats_->install();
  references_ = std::make_unique<ReferenceStore>(*this);
  siblings_ = std::make_unique<SiblingModules>(*this);
  monitor_ = std::make_unique<HostMonitor>(*this);
  classInformation_ = std::make_unique<HostClassInformation>();
}

Host::~Host() {
  // The engine and the format service may still give storage back to the owners.
  classInformation_.reset();
  monitor_.reset();
  siblings_.reset();
  references_.reset();
  formats_.reset();
  engine_.reset();
  // Goes last, so the set is still there while the format service and the engine are being
  // destroyed.
  loadedFormats_.reset();
}

}  // namespace qor::host
