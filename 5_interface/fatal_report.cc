/*
 * Reports in a fixed order: the debugger line goes out first, because the modal box blocks the
 * calling thread until it is dismissed.
 */
#include "5_interface/fatal_report.h"

#include "platform/automation.h"

namespace qor {

namespace {
// MB_OK | MB_ICONSTOP.
constexpr UINT kStopBoxStyle = 0x10;
}  // namespace

void reportFatalError(const char* text) {
  OutputDebugStringA(text);
  MessageBoxA(nullptr, text, kFatalErrorCaption, kStopBoxStyle);
  DebugBreak();
}

}  // namespace qor
