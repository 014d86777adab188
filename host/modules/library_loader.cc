/*
 * Wraps the platform's dynamic library calls: loading aborts on failure, and destruction gives the
 * handle back.
 */
#include "host/modules/library_loader.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstdio>
#include <cstdlib>

namespace qor::host {

#if defined(_WIN32)

LoadedLibrary::LoadedLibrary(const std::string& path)
    : handle_(reinterpret_cast<void*>(LoadLibraryA(path.c_str()))) {
  if (handle_ == nullptr) {
    std::fprintf(stderr, "host: cannot load %s: error %lu\n", path.c_str(),
                 static_cast<unsigned long>(GetLastError()));
    std::abort();
  }
}

LoadedLibrary::~LoadedLibrary() { FreeLibrary(static_cast<HMODULE>(handle_)); }

// Gives null for an unknown name, which the caller has to check.
void* LoadedLibrary::symbol(const char* name) const {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

#else

// RTLD_NOW resolves the library's undefined functions at once, so a missing one fails here and not
// at its first call. RTLD_LOCAL keeps its symbols from being used to resolve libraries loaded
// later.
LoadedLibrary::LoadedLibrary(const std::string& path)
    : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
  if (handle_ == nullptr) {
    std::fprintf(stderr, "host: cannot load %s: %s\n", path.c_str(), dlerror());
    std::abort();
  }
}

LoadedLibrary::~LoadedLibrary() { dlclose(handle_); }

void* LoadedLibrary::symbol(const char* name) const { return dlsym(handle_, name); }

#endif

}  // namespace qor::host
