#pragma once
// The Windows and OLE Automation subset the module's client layer, the
// host and the tests use: BSTR, SAFEARRAY, VARIANT, GUIDs and
// HRESULTs, the COM interfaces IUnknown to ISupportErrorInfo, error objects,
// LoadRegTypeLib, the interlocked operations and the fatal report calls.
// On Windows these are the system's own headers and runtime. On Linux the
// shared library qor_platform implements them with Windows' names, layouts
// and meanings, so that a host and the module share one implementation.
// Linux-only extensions (platform/linux_extensions.h): qorRegisterTypeLib and
// qorUnregisterTypeLib fill the registry LoadRegTypeLib reads,
// qorPlatformSetFatalReportHook observes the fatal report, and
// qorPlatformPlanAllocationFailure and friends serve failure sweeps.

#if defined(_WIN32)
#include <windows.h>
#include <oleauto.h>
// The COM headers' spelling of struct; code here uses the word as a name.
#undef interface
#else
#include "platform/linux_extensions.h"
#endif
