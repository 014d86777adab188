#pragma once
// What the platform library offers on Linux only, where no system registry,
// debugger or message box exists: the type-library registry that a host or
// test fills, a hook that observes the fatal report, and probes of the
// library's own allocations for failure sweeps.
// Part of platform/automation.h; never available on Windows.
#include "platform/automation_functions.h"

// Registers library (AddRef'd) for LoadRegTypeLib under guid, version and
// lcid, replacing (and releasing) an entry with the same four keys.
// E_INVALIDARG for a none library, E_OUTOFMEMORY.
QOR_PLATFORM_API HRESULT WINAPI qorRegisterTypeLib(REFGUID guid, WORD major, WORD minor, LCID lcid,
                                                   ITypeLib* library);
// Removes (and releases) the entry with exactly these keys; TYPE_E_LIBNOTREGISTERED when absent.
QOR_PLATFORM_API HRESULT WINAPI qorUnregisterTypeLib(REFGUID guid, WORD major, WORD minor, LCID lcid);

// The call a fatal-report hook is told about.
typedef enum QorFatalReportCall {
  QOR_REPORT_OUTPUT_DEBUG_STRING = 1,  // text
  QOR_REPORT_MESSAGE_BOX = 2,          // text, caption, style
  QOR_REPORT_DEBUG_BREAK = 3           // nothing
} QorFatalReportCall;
// Told of OutputDebugStringA, MessageBoxA and DebugBreak instead of their
// effect; text and caption are none where the call has none (style 0).
typedef void(WINAPI* QorFatalReportHook)(void* context, QorFatalReportCall call, LPCSTR text,
                                         LPCSTR caption, UINT style);
// Installs hook with its context for the whole process; none restores the
// default effects (standard error, SIGTRAP).
QOR_PLATFORM_API void WINAPI qorPlatformSetFatalReportHook(QorFatalReportHook hook, void* context);

// Makes the nth allocation of the library from now on (1-based, counted over
// all threads) fail; 0 plans no failure.
QOR_PLATFORM_API void WINAPI qorPlatformPlanAllocationFailure(ULONG nth);
// TRUE once the planned failure has happened.
QOR_PLATFORM_API BOOL WINAPI qorPlatformAllocationFailureReached(void);
// The blocks the library holds now: strings, arrays, error objects, registry entries.
QOR_PLATFORM_API LONG WINAPI qorPlatformLiveBlocks(void);
