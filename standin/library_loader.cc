/*
 * Keeps a shared library open for the lifetime of one object and looks up symbols in it.
 */
#include "standin/library_loader.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace qor::standin {

// RTLD_NOW makes an unresolved function fail here, not at its first call.
LoadedLibrary::LoadedLibrary(const std::string& path)
    : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
  if (handle_ == nullptr) {
    std::fprintf(stderr, "stand-in host: cannot load %s: %s\n", path.c_str(), dlerror());
    std::abort();
  }
}

LoadedLibrary::~LoadedLibrary() { dlclose(handle_); }

// Gives null when the name is not found.
void* LoadedLibrary::symbol(const char* name) const { return dlsym(handle_, name); }

}  // namespace qor::standin
