/*
 * Builds both kinds of module source through one private constructor: a library carries its path
 * and a null entry, a linked module its entry and name.
 */
#include "host/modules/module_source.h"

#include <utility>

namespace qor::host {

ModuleSource ModuleSource::library(std::string path) {
  return ModuleSource(true, nullptr, std::move(path));
}

ModuleSource ModuleSource::linked(ModuleMainEntry entry, std::string name) {
  return ModuleSource(false, entry, std::move(name));
}

ModuleSource::ModuleSource(bool isLibrary, ModuleMainEntry entry, std::string name)
    : isLibrary_(isLibrary), entry_(entry), name_(std::move(name)) {}

}  // namespace qor::host
