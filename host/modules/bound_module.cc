/*
 * Resolves the module's mcn_main from a library or the linked program, calls it with the host
 * block, and keeps the image information that the accessors follow.
 */
#include "host/modules/bound_module.h"

#include <cstdio>
#include <cstdlib>

#include "host/kernel/kernel.h"

namespace qor::host {

namespace {

[[noreturn]] void bindingFailure(const std::string& name, const char* what) {
  std::fprintf(stderr, "host: %s: %s\n", name.c_str(), what);
  std::abort();
}

}  // namespace

BoundModule::BoundModule(Kernel& host, const ModuleSource& source, uint32_t hostValue)
    : name_(source.name()), main_(source.linkedEntry()), image_(nullptr) {
  if (source.isLibrary()) {
    // The library is kept as a member because main_ points into it and must not outlive its
    // loading.
    library_.emplace(source.name());
    main_ = reinterpret_cast<ModuleMainEntry>(library_->symbol("mcn_main"));
  }
  if (main_ == nullptr) bindingFailure(name_, "no mcn_main");
  image_ = main_(host.hostBlock(), hostValue);
  if (image_ == nullptr || image_->moduleTables == nullptr || image_->moduleTables[0] == nullptr) {
    bindingFailure(name_, "image information without a module table");
  }
}

}  // namespace qor::host
