/*
 * Loads a module library, calls its entry point with the host block, and stops the process if the
 * result cannot lead to a module table.
 */
#include "standin/bound_module.h"

#include <cstdio>
#include <cstdlib>

#include "standin/stand_in_host.h"

namespace qor::standin {

namespace {

[[noreturn]] void bindingFailure(const std::string& path, const char* what) {
  std::fprintf(stderr, "stand-in host: %s: %s\n", path.c_str(), what);
  std::abort();
}

}  // namespace

// Members are initialised in declaration order, and main_ needs library_ loaded first.
BoundModule::BoundModule(StandInHost& host, const std::string& libraryPath, uint32_t hostValue)
    : library_(libraryPath),
      main_(reinterpret_cast<ModuleMainEntry>(library_.symbol("mcn_main"))),
      image_(nullptr) {
  if (main_ == nullptr) bindingFailure(libraryPath, "no mcn_main");
  image_ = main_(host.hostBlock(), hostValue);
  // The tests run from left to right, each guarding the dereference in the next.
  if (image_ == nullptr || image_->moduleTables == nullptr || image_->moduleTables[0] == nullptr) {
    bindingFailure(libraryPath, "image information without a module table");
  }
}

}  // namespace qor::standin
