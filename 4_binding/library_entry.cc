#include "4_binding/library_entry.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace qor {

int32_t libraryLoadEntry(void*, uint32_t, void*) { return 1; }

}  // namespace qor

#if defined(_WIN32)
// Windows calls this at process and thread attach and detach.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  return qor::libraryLoadEntry(instance, reason, reserved);
}
#endif
