#pragma once
// The Windows and OLE Automation functions the module, the host and the tests
// call, with Windows' names, signatures and meanings. None of them throws;
// a failed allocation answers E_OUTOFMEMORY, FALSE or none.
// Part of platform/automation.h; not used on Windows.
#include "platform/com_interfaces.h"

// --- BSTR (bstr.cc). Strings of 2^31 bytes or more are refused (none). ---

// A copy of the NUL-terminated psz; none for a none psz or without memory.
QOR_PLATFORM_API BSTR WINAPI SysAllocString(const OLECHAR* psz);
// A string of ui characters copied from strIn (zero-filled when strIn is none).
QOR_PLATFORM_API BSTR WINAPI SysAllocStringLen(const OLECHAR* strIn, UINT ui);
// A string of len bytes copied from psz (zero-filled when psz is none).
QOR_PLATFORM_API BSTR WINAPI SysAllocStringByteLen(LPCSTR psz, UINT len);
// Replaces *pbstr by a copy of psz (an empty string for none); FALSE, *pbstr kept, on failure.
QOR_PLATFORM_API INT WINAPI SysReAllocString(BSTR* pbstr, const OLECHAR* psz);
// Replaces *pbstr by len characters of psz (zero-filled for none); FALSE, *pbstr kept, on failure.
QOR_PLATFORM_API INT WINAPI SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len);
// Frees a string; none is accepted.
QOR_PLATFORM_API void WINAPI SysFreeString(BSTR bstrString);
// The length in characters (byte length / 2); 0 for none.
QOR_PLATFORM_API UINT WINAPI SysStringLen(BSTR pbstr);
// The length in bytes, from the prefix; 0 for none.
QOR_PLATFORM_API UINT WINAPI SysStringByteLen(BSTR bstr);

// --- SAFEARRAY (safe_array.cc). Indexes are given leftmost dimension first,
// the order of SafeArrayCreate's bounds; the leftmost index varies fastest in
// the data; dimension numbers (nDim) count from 1 = leftmost. Arrays whose
// data would exceed 0xFFFFFFFF bytes are refused. ---

// A zero-filled array of vt elements; none for an unsupported vt, no bounds, or no memory.
QOR_PLATFORM_API SAFEARRAY* WINAPI SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound);
// A one-dimensional array of cElements elements from lLbound on.
QOR_PLATFORM_API SAFEARRAY* WINAPI SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
// A descriptor with cDims zero bounds, no data and no element type.
QOR_PLATFORM_API HRESULT WINAPI SafeArrayAllocDescriptor(UINT cDims, SAFEARRAY** ppsaOut);
// A descriptor for vt elements (features, element size and type set), no data.
QOR_PLATFORM_API HRESULT WINAPI SafeArrayAllocDescriptorEx(VARTYPE vt, UINT cDims, SAFEARRAY** ppsaOut);
// Zero-filled data for the descriptor's bounds and element size.
QOR_PLATFORM_API HRESULT WINAPI SafeArrayAllocData(SAFEARRAY* psa);
// Clears the elements and frees data and descriptor; S_OK for none; DISP_E_ARRAYISLOCKED when locked.
QOR_PLATFORM_API HRESULT WINAPI SafeArrayDestroy(SAFEARRAY* psa);
// Clears the elements and frees the data (kept for FADF_STATIC/AUTO/EMBEDDED arrays).
QOR_PLATFORM_API HRESULT WINAPI SafeArrayDestroyData(SAFEARRAY* psa);
// Frees the descriptor only; S_OK for none; DISP_E_ARRAYISLOCKED when locked.
QOR_PLATFORM_API HRESULT WINAPI SafeArrayDestroyDescriptor(SAFEARRAY* psa);
// The number of dimensions; 0 for none.
QOR_PLATFORM_API UINT WINAPI SafeArrayGetDim(SAFEARRAY* psa);
// The size of one element in bytes; 0 for none.
QOR_PLATFORM_API UINT WINAPI SafeArrayGetElemsize(SAFEARRAY* psa);
// The lower bound of dimension nDim (1 = leftmost); DISP_E_BADINDEX outside 1..cDims.
QOR_PLATFORM_API HRESULT WINAPI SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
// The upper bound of dimension nDim (lower bound + count - 1).
QOR_PLATFORM_API HRESULT WINAPI SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);
// The element type: the stored one, else VT_RECORD/VT_DISPATCH/VT_UNKNOWN from the features.
QOR_PLATFORM_API HRESULT WINAPI SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt);
// Counts one more lock (at most 0xFFFF; E_UNEXPECTED beyond); a locked array cannot be destroyed.
QOR_PLATFORM_API HRESULT WINAPI SafeArrayLock(SAFEARRAY* psa);
// Counts one lock less; E_UNEXPECTED when not locked.
QOR_PLATFORM_API HRESULT WINAPI SafeArrayUnlock(SAFEARRAY* psa);
// Locks the array and gives its data.
QOR_PLATFORM_API HRESULT WINAPI SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
// Unlocks what SafeArrayAccessData locked.
QOR_PLATFORM_API HRESULT WINAPI SafeArrayUnaccessData(SAFEARRAY* psa);
// The address of one element, without locking; DISP_E_BADINDEX outside the bounds.
QOR_PLATFORM_API HRESULT WINAPI SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData);
// Copies one element into pv: strings and variants are duplicated, interfaces AddRef'd.
QOR_PLATFORM_API HRESULT WINAPI SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
// Stores a copy of pv (a BSTR or interface pointer itself, else a pointer to the value);
// the old element is freed; on failure it stays.
QOR_PLATFORM_API HRESULT WINAPI SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
// A new array with the same shape and copies of the elements; none for a none psa.
QOR_PLATFORM_API HRESULT WINAPI SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut);

// --- VARIANT (variant.cc, variant_coercion.cc). VT_RECORD values are not
// supported (DISP_E_BADVARTYPE). ---

// Sets vt to VT_EMPTY without looking at the contents.
QOR_PLATFORM_API void WINAPI VariantInit(VARIANTARG* pvarg);
// Frees what the variant owns (not through VT_BYREF) and sets VT_EMPTY; the variant
// stays unchanged when that fails (DISP_E_BADVARTYPE, DISP_E_ARRAYISLOCKED).
QOR_PLATFORM_API HRESULT WINAPI VariantClear(VARIANTARG* pvarg);
// Clears pvargDest, then gives it a copy of pvargSrc: strings and arrays
// duplicated, interfaces AddRef'd, VT_BYREF values copied as references.
QOR_PLATFORM_API HRESULT WINAPI VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc);
// Converts between VT_EMPTY (source only), VT_I2, VT_I4, VT_R8, VT_DATE, VT_BOOL
// and VT_BSTR (sources may be VT_BYREF), rounding half to even, in place when
// both are one variant; DATE <-> BSTR and everything else: DISP_E_TYPEMISMATCH.
QOR_PLATFORM_API HRESULT WINAPI VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc,
                                                  USHORT wFlags, VARTYPE vt);

// --- Error objects (error_info.cc). ---

// A new, empty error object offering ICreateErrorInfo and IErrorInfo, with one reference.
QOR_PLATFORM_API HRESULT WINAPI CreateErrorInfo(ICreateErrorInfo** pperrinfo);
// Makes perrinfo (AddRef'd; none clears) the calling thread's error object,
// releasing the previous one; dwReserved must be 0.
QOR_PLATFORM_API HRESULT WINAPI SetErrorInfo(ULONG dwReserved, IErrorInfo* perrinfo);
// Hands the thread's error object (and its reference) to the caller and
// clears the slot; S_FALSE and none when there is none.
QOR_PLATFORM_API HRESULT WINAPI GetErrorInfo(ULONG dwReserved, IErrorInfo** pperrinfo);

// --- Type libraries (type_library_registry.cc). ---

// The registered library rguid with major version wVerMajor and the requested
// minor version, else the greatest higher minor version; within that version
// the entry of lcid, else of its primary language (lcid & 0x3FF), else of
// neutral 0. AddRef'd; TYPE_E_LIBNOTREGISTERED when none fits.
QOR_PLATFORM_API HRESULT WINAPI LoadRegTypeLib(REFGUID rguid, WORD wVerMajor, WORD wVerMinor, LCID lcid,
                                               ITypeLib** pptlib);

// --- Interlocked operations (interlocked.cc), sequentially consistent. ---

// Adds 1 and answers the new value.
QOR_PLATFORM_API LONG WINAPI InterlockedIncrement(LONG volatile* Addend);
// Subtracts 1 and answers the new value.
QOR_PLATFORM_API LONG WINAPI InterlockedDecrement(LONG volatile* Addend);
// Stores Value and answers the previous value.
QOR_PLATFORM_API LONG WINAPI InterlockedExchange(LONG volatile* Target, LONG Value);
// Stores Exchange when *Destination equals Comperand; answers the previous value.
QOR_PLATFORM_API LONG WINAPI InterlockedCompareExchange(LONG volatile* Destination, LONG Exchange,
                                                        LONG Comperand);
// Stores Value and answers the previous pointer.
QOR_PLATFORM_API PVOID WINAPI InterlockedExchangePointer(PVOID volatile* Target, PVOID Value);
// Stores Exchange when *Destination equals Comperand; answers the previous pointer.
QOR_PLATFORM_API PVOID WINAPI InterlockedCompareExchangePointer(PVOID volatile* Destination,
                                                                PVOID Exchange, PVOID Comperand);

// --- Fatal report (fatal_report.cc); see qorPlatformSetFatalReportHook. ---

// Writes the text to standard error as one debugger output line.
QOR_PLATFORM_API void WINAPI OutputDebugStringA(LPCSTR lpOutputString);
// Writes "caption: text" to standard error and answers IDOK (no window on Linux).
QOR_PLATFORM_API int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);
// Raises SIGTRAP: the process ends by that signal unless a handler (a debugger) resumes it.
QOR_PLATFORM_API void WINAPI DebugBreak(void);
