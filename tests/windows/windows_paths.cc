/*
 * Rewrites build-machine paths for Windows, "/a/b.tlb" becoming "Z:\a\b.tlb" while relative paths
 * get no drive, and registers the type library from such a path.
 */
#include "tests/windows/windows_paths.h"

namespace qor::test {

std::wstring windowsPath(const char* path) {
  std::wstring windows;
  if (path[0] == '/') windows = L"Z:";
  for (const char* c = path; *c != '\0'; ++c) windows += *c == '/' ? L'\\' : wchar_t(*c);
  return windows;
}

HRESULT registerTypeLibrary() {
  ITypeLib* library = nullptr;
  HRESULT hr = LoadTypeLibEx(windowsPath(QOR_TYPE_LIBRARY_FILE).c_str(), REGKIND_REGISTER, &library);
  if (library != nullptr) library->Release();
  return hr;
}

}  // namespace qor::test
