#pragma once
// The one place the host meets the platform's library loader:
// dlopen on Linux, LoadLibrary on Windows.
#include <string>

namespace qor::host {

class LoadedLibrary {
 public:
  // Loads the library at `path` with all its symbols resolved; aborts with
  // the loader's message when it cannot.
  explicit LoadedLibrary(const std::string& path);
  // Unloads it.
  ~LoadedLibrary();
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  // The address of an exported symbol; null when the library has none.
  void* symbol(const char* name) const;

 private:
  void* handle_;
};

}  // namespace qor::host
