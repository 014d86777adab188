/*
 * Gives automation values a fixed binary form that code built separately can exchange. A VARIANT
 * is the hub: its vt tag says which union member is valid, and that member holds a scalar or
 * points at a BSTR, SAFEARRAY, interface or record. DISPPARAMS carries an array of VARIANTs into
 * IDispatch::Invoke, and EXCEPINFO carries the details of a failure back. Nothing here allocates
 * or frees. The assertions at the end stop the build when an edit moves a checked field or changes
 * a checked size.
 */
#pragma once
// OLE Automation's data types with Windows' layouts: BSTR, VARIANT_BOOL,
// DATE, CY, DECIMAL, VARTYPE, SAFEARRAY, VARIANT, DISPPARAMS, EXCEPINFO.
// Part of platform/automation.h; not used on Windows.
#include <cstddef>

#include "platform/guid_types.h"

// Pointers are all this header needs. platform/com_interfaces.h defines the first two and includes
// this header, so including it here would be circular.
struct IUnknown;
struct IDispatch;
struct IRecordInfo;

// A length-prefixed automation string: a 4-byte byte length precedes the
// characters, a 16-bit NUL follows them; the BSTR points at the characters.
typedef OLECHAR* BSTR;
typedef BSTR* LPBSTR;

typedef SHORT VARIANT_BOOL;
// True is -1, all 16 bits set, not the TRUE of BOOL, which is 1. Testing against VARIANT_FALSE
// avoids mixing the two.
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

// Days since 30 December 1899, the fraction being the time of day.
typedef double DATE;

// Currency: a 64-bit integer scaled by 10000.
typedef union alignas(8) tagCY {
  // The halves overlay int64 in little-endian order: 1.5 is stored as 15000, giving Lo 15000 and
  // Hi 0. Hi is signed because it carries the sign.
  struct {
    ULONG Lo;
    LONG Hi;
  };
  LONGLONG int64;
} CY;

// The value is the 96-bit integer Hi32:Mid32:Lo32 divided by ten to the power of scale, with the
// sign kept apart: 12.34 is Lo64 1234 with scale 2.
typedef struct alignas(8) tagDEC {
  USHORT wReserved;
  union {
    struct {
      BYTE scale;
      BYTE sign;
    };
    USHORT signscale;
  };
  ULONG Hi32;
  union {
    struct {
      ULONG Lo32;
      ULONG Mid32;
    };
    ULONGLONG Lo64;
  };
} DECIMAL;

typedef unsigned short VARTYPE;
// The low 12 bits name the base type and the high bits modify it. An array of strings is VT_ARRAY
// | VT_BSTR, 0x2008; masking with VT_TYPEMASK gives back 8, VT_BSTR.
enum VARENUM {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_VOID = 24,
  VT_HRESULT = 25,
  VT_PTR = 26,
  VT_SAFEARRAY = 27,
  VT_CARRAY = 28,
  VT_USERDEFINED = 29,
  VT_LPSTR = 30,
  VT_LPWSTR = 31,
  VT_RECORD = 36,
  VT_INT_PTR = 37,
  VT_UINT_PTR = 38,
  VT_VECTOR = 0x1000,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_RESERVED = 0x8000,
  VT_ILLEGAL = 0xFFFF,
  VT_ILLEGALMASKED = 0x0FFF,
  VT_TYPEMASK = 0x0FFF
};

// Valid indexes run from lLbound to lLbound + cElements - 1, so lLbound 1 with cElements 5 covers
// 1 to 5.
typedef struct tagSAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
} SAFEARRAYBOUND, *LPSAFEARRAYBOUND;

// A safe array descriptor. rgsabound holds cDims bounds, the rightmost
// dimension first (the reverse of the order given to SafeArrayCreate).
typedef struct tagSAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  PVOID pvData;
  // Declared with one element, but further bounds follow in memory when cDims exceeds 1.
  // sizeof(SAFEARRAY) therefore covers one dimension only; three need 16 bytes more.
  SAFEARRAYBOUND rgsabound[1];
} SAFEARRAY, *LPSAFEARRAY;

// fFeatures bits.
#define FADF_AUTO 0x0001
#define FADF_STATIC 0x0002
#define FADF_EMBEDDED 0x0004
#define FADF_FIXEDSIZE 0x0010
#define FADF_RECORD 0x0020
#define FADF_HAVEIID 0x0040
#define FADF_HAVEVARTYPE 0x0080
#define FADF_BSTR 0x0100
#define FADF_UNKNOWN 0x0200
#define FADF_DISPATCH 0x0400
#define FADF_VARIANT 0x0800
// Exactly the bits that no flag above uses.
#define FADF_RESERVED 0xF008

// Named ahead of its definition because the union inside holds a VARIANT pointer, pvarVal.
typedef struct tagVARIANT VARIANT;
typedef VARIANT VARIANTARG;
typedef VARIANT* LPVARIANT;
typedef VARIANT* LPVARIANTARG;

// The explicit alignment matters on 32-bit Linux, where 64-bit integers and doubles inside a
// struct are otherwise aligned to 4 bytes.
struct alignas(8) tagVARIANT {
  union {
    struct {
      // Read this before touching the union. With VT_BYREF set, the pointer members apply instead
      // of the values: VT_BYREF | VT_I4 selects plVal, plain VT_I4 selects lVal.
      VARTYPE vt;
      WORD wReserved1;
      WORD wReserved2;
      WORD wReserved3;
      union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        CY cyVal;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        BYTE* pbVal;
        SHORT* piVal;
        LONG* plVal;
        LONGLONG* pllVal;
        FLOAT* pfltVal;
        DOUBLE* pdblVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        CY* pcyVal;
        DATE* pdate;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        SAFEARRAY** pparray;
        VARIANT* pvarVal;
        PVOID byref;
        CHAR cVal;
        USHORT uiVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        INT intVal;
        UINT uintVal;
        DECIMAL* pdecVal;
        CHAR* pcVal;
        USHORT* puiVal;
        ULONG* pulVal;
        ULONGLONG* pullVal;
        INT* pintVal;
        UINT* puintVal;
        // The two pointers make this the largest member on 64-bit, raising VARIANT from 16 to 24
        // bytes.
        struct {
          PVOID pvRecord;
          IRecordInfo* pRecInfo;
        };
      };
    };
    // Overlays the whole header, so DECIMAL's wReserved and vt share the same two bytes. Storing a
    // decimal overwrites vt; set VT_DECIMAL afterwards.
    DECIMAL decVal;
  };
};

// Field access as oleauto.h spells it.
#define V_VT(v) ((v)->vt)
// Gives the masked bit, 0x4000 or 0, rather than 1 or 0.
#define V_ISBYREF(v) (V_VT(v) & VT_BYREF)
#define V_ISARRAY(v) (V_VT(v) & VT_ARRAY)
#define V_I2(v) ((v)->iVal)
#define V_I4(v) ((v)->lVal)
#define V_R8(v) ((v)->dblVal)
#define V_BOOL(v) ((v)->boolVal)
#define V_DATE(v) ((v)->date)
#define V_BSTR(v) ((v)->bstrVal)
#define V_UNKNOWN(v) ((v)->punkVal)
#define V_DISPATCH(v) ((v)->pdispVal)
#define V_ARRAY(v) ((v)->parray)
#define V_BYREF(v) ((v)->byref)
#define V_ERROR(v) ((v)->scode)

// Arguments are stored last first: with cArgs 3 and none named, the first argument is rgvarg[2].
// Named arguments come at the front, matched by index with rgdispidNamedArgs.
typedef struct tagDISPPARAMS {
  VARIANTARG* rgvarg;
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
} DISPPARAMS;

typedef struct tagEXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  PVOID pvReserved;
  // When set, the caller of Invoke calls this to have the strings filled in before reading them.
  HRESULT(STDMETHODCALLTYPE* pfnDeferredFillIn)(struct tagEXCEPINFO*);
  SCODE scode;
} EXCEPINFO, *LPEXCEPINFO;

// IDispatch::Invoke flags.
#define DISPATCH_METHOD 0x1
// These are bits, so a caller may combine them: method or property get is 3. The values match
// INVOKEKIND.
#define DISPATCH_PROPERTYGET 0x2
#define DISPATCH_PROPERTYPUT 0x4
#define DISPATCH_PROPERTYPUTREF 0x8

// Member ids with a fixed meaning.
#define DISPID_UNKNOWN ((DISPID)-1)
#define DISPID_VALUE ((DISPID)0)
// Names the argument that holds the new value in a property put.
#define DISPID_PROPERTYPUT ((DISPID)-3)

// VariantChangeType flags.
#define VARIANT_NOVALUEPROP 0x01
#define VARIANT_ALPHABOOL 0x02
#define VARIANT_NOUSEROVERRIDE 0x04
#define VARIANT_CALENDAR_HIJRI 0x08
#define VARIANT_LOCALBOOL 0x10

// Windows' layouts: the 32-bit ones the host and clients share, and the
// 64-bit ones of the same declarations.
static_assert(sizeof(CY) == 8 && alignof(CY) == 8, "CY");
static_assert(sizeof(DECIMAL) == 16 && offsetof(DECIMAL, Hi32) == 4 && offsetof(DECIMAL, Lo64) == 8,
              "DECIMAL");
static_assert(sizeof(SAFEARRAYBOUND) == 8, "SAFEARRAYBOUND");
// The payload must start at 8, after the tag and three reserved words, while the decimal starts at
// 0.
static_assert(offsetof(VARIANT, lVal) == 8 && offsetof(VARIANT, decVal) == 0 && alignof(VARIANT) == 8,
              "VARIANT");
#if defined(__i386__)
static_assert(sizeof(VARIANT) == 16, "VARIANT size (32-bit)");
static_assert(offsetof(VARIANT, pRecInfo) == 12, "VARIANT.pRecInfo (32-bit)");
static_assert(sizeof(SAFEARRAY) == 24, "SAFEARRAY size (32-bit)");
static_assert(offsetof(SAFEARRAY, cbElements) == 4 && offsetof(SAFEARRAY, cLocks) == 8 &&
                  offsetof(SAFEARRAY, pvData) == 12 && offsetof(SAFEARRAY, rgsabound) == 16,
              "SAFEARRAY offsets (32-bit)");
static_assert(sizeof(DISPPARAMS) == 16 && offsetof(DISPPARAMS, cArgs) == 8, "DISPPARAMS (32-bit)");
// Two words, three 4-byte pointers, the help context and two more pointers put scode at 28.
static_assert(sizeof(EXCEPINFO) == 32 && offsetof(EXCEPINFO, bstrSource) == 4 &&
                  offsetof(EXCEPINFO, dwHelpContext) == 16 && offsetof(EXCEPINFO, scode) == 28,
              "EXCEPINFO (32-bit)");
#elif defined(__x86_64__)
static_assert(sizeof(VARIANT) == 24, "VARIANT size (64-bit)");
static_assert(offsetof(VARIANT, pRecInfo) == 16, "VARIANT.pRecInfo (64-bit)");
static_assert(sizeof(SAFEARRAY) == 32, "SAFEARRAY size (64-bit)");
static_assert(offsetof(SAFEARRAY, pvData) == 16 && offsetof(SAFEARRAY, rgsabound) == 24,
              "SAFEARRAY offsets (64-bit)");
static_assert(sizeof(DISPPARAMS) == 24 && offsetof(DISPPARAMS, cArgs) == 16, "DISPPARAMS (64-bit)");
// Here padding follows wReserved and dwHelpContext, and again scode, to keep the pointers on
// 8-byte boundaries.
static_assert(sizeof(EXCEPINFO) == 64 && offsetof(EXCEPINFO, bstrSource) == 8 &&
                  offsetof(EXCEPINFO, dwHelpContext) == 32 && offsetof(EXCEPINFO, scode) == 56,
              "EXCEPINFO (64-bit)");
#endif
