// The three calls of the fatal report. Linux has no debugger output or
// message box, so both write to standard error; DebugBreak raises SIGTRAP,
// which ends the process unless a handler (a debugger) takes it. A hook
// (qorPlatformSetFatalReportHook) replaces all three effects for tests.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/automation.h"

namespace {

struct InstalledHook {
  QorFatalReportHook hook = nullptr;
  void* context = nullptr;
};

std::mutex hookMutex;
InstalledHook installedHook;

InstalledHook currentHook() {
  std::lock_guard<std::mutex> hold(hookMutex);
  return installedHook;
}

}  // namespace

void WINAPI qorPlatformSetFatalReportHook(QorFatalReportHook hook, void* context) {
  std::lock_guard<std::mutex> hold(hookMutex);
  installedHook = InstalledHook{hook, context};
}

void WINAPI OutputDebugStringA(LPCSTR lpOutputString) {
  InstalledHook current = currentHook();
  if (current.hook != nullptr) {
    current.hook(current.context, QOR_REPORT_OUTPUT_DEBUG_STRING, lpOutputString, nullptr, 0);
    return;
  }
  const char* text = lpOutputString == nullptr ? "" : lpOutputString;
  size_t length = std::strlen(text);
  bool ended = length > 0 && text[length - 1] == '\n';
  std::fprintf(stderr, ended ? "%s" : "%s\n", text);
  std::fflush(stderr);
}

int WINAPI MessageBoxA(HWND, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
  InstalledHook current = currentHook();
  if (current.hook != nullptr) {
    current.hook(current.context, QOR_REPORT_MESSAGE_BOX, lpText, lpCaption, uType);
    return IDOK;
  }
  // A none caption is shown as "Error" on Windows.
  std::fprintf(stderr, "%s: %s\n", lpCaption == nullptr ? "Error" : lpCaption,
               lpText == nullptr ? "" : lpText);
  std::fflush(stderr);
  return IDOK;
}

void WINAPI DebugBreak(void) {
  InstalledHook current = currentHook();
  if (current.hook != nullptr) {
    current.hook(current.context, QOR_REPORT_DEBUG_BREAK, nullptr, nullptr, 0);
    return;
  }
  std::raise(SIGTRAP);
}
