#pragma once
// Where the Windows test programs find the files of the build, and the
// registration of the type library that every program makes once, as a
// Windows host's installer does.
#include <string>

#include "platform/automation.h"

namespace qor::test {

// A file of the build machine as a Windows path (wine's drive Z: is /).
std::wstring windowsPath(const char* path);

// LoadTypeLibEx of qoryhr2.tlb with REGKIND_REGISTER; its answer.
HRESULT registerTypeLibrary();

}  // namespace qor::test
