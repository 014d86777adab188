// The Windows registration: the type library widl compiled from the method
// catalog (qoryhr2.tlb), entered in the system's registry with LoadTypeLibEx,
// as a host's installer does.
#if defined(_WIN32)

#include "harness/registered_type_library.h"

#include <string>

#include "harness/build_machine_path.h"
#include "platform/automation.h"

namespace qor::harness {

bool registerClientTypeLibrary() {
  const std::string path = buildMachinePath(QOR_TYPE_LIBRARY_FILE);
  const std::wstring widePath(path.begin(), path.end());
  ITypeLib* library = nullptr;
  HRESULT hr = LoadTypeLibEx(widePath.c_str(), REGKIND_REGISTER, &library);
  if (library != nullptr) library->Release();
  return SUCCEEDED(hr);
}

}  // namespace qor::harness

#endif
