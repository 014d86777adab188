#include "4_binding/library_entry.h"

#include "platform/automation.h"

namespace qor {

int32_t libraryLoadEntry(void*, uint32_t, void*) { return 1; }

}  // namespace qor

#if defined(_WIN32)
// Windows calls this at process and thread attach and detach.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  return qor::libraryLoadEntry(instance, reason, reserved);
}
#endif
