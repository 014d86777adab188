#pragma once
// Marks the one function the module's library exports; everything else is
// built hidden and kept local by the library's version script.

#if defined(_WIN32)
#define QOR_EXPORT __declspec(dllexport)
#else
#define QOR_EXPORT __attribute__((visibility("default")))
#endif
