#pragma once
// GUIDs as Windows lays them out (Data1 to Data3 little-endian, Data4 as
// bytes), compared as 16 bytes, and the interface ids the module and host use.
// Part of platform/automation.h; not used on Windows.
#include <cstring>

#include "platform/base_types.h"

typedef struct _GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
} GUID;
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

static_assert(sizeof(GUID) == 16, "GUID size");

// True when the two identifiers are equal byte for byte.
inline BOOL IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
#define IsEqualIID(a, b) IsEqualGUID(a, b)
#define IsEqualCLSID(a, b) IsEqualGUID(a, b)
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b) != 0; }
inline bool operator!=(REFGUID a, REFGUID b) { return !(a == b); }

// Sixteen zero bytes: "no interface" in IDispatch calls.
QOR_PLATFORM_API const GUID GUID_NULL;
#define IID_NULL GUID_NULL
// {00000000-0000-0000-C000-000000000046}
QOR_PLATFORM_API const IID IID_IUnknown;
// {00020400-0000-0000-C000-000000000046}
QOR_PLATFORM_API const IID IID_IDispatch;
// {00020401-0000-0000-C000-000000000046}
QOR_PLATFORM_API const IID IID_ITypeInfo;
// {00020402-0000-0000-C000-000000000046}
QOR_PLATFORM_API const IID IID_ITypeLib;
// {1CF2B120-547D-101B-8E65-08002B2BD119}
QOR_PLATFORM_API const IID IID_IErrorInfo;
// {22F03340-547D-101B-8E65-08002B2BD119}
QOR_PLATFORM_API const IID IID_ICreateErrorInfo;
// {DF0B3D60-548F-101B-8E65-08002B2BD119}
QOR_PLATFORM_API const IID IID_ISupportErrorInfo;
