// VariantInit, VariantClear and VariantCopy (platform/variant.cc,
// variant_types.cc).
#include <cstring>

#include "tests/platform/platform_test_support.h"

namespace qor::test {
namespace {

// Checks the ownership rules of a VARIANT through blocks, pointers and reference counts. A variant
// owns its string, array or interface count, while one with VT_BYREF only points at something of
// the caller's. The tests fill in variants by hand, call the function, then look both at the
// variant and at what it held. Failures matter as much: a refused clear keeps the variant as it
// was, a refused copy keeps the destination, but a copy that runs out of memory leaves the
// destination empty.
VARIANT textVariant(const char16_t* text) {
  VARIANT v;
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(text);
  return v;
}

using VariantTest = PlatformTest;

TEST_F(VariantTest, InitSetsOnlyTheType) {
  VARIANT v;
  // A known pattern in all bytes makes any write beyond the type visible.
  std::memset(&v, 0xA5, sizeof v);
  VariantInit(&v);
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_EQ(v.wReserved1, 0xA5A5);
  EXPECT_EQ(static_cast<ULONG>(v.lVal), 0xA5A5A5A5u) << "the contents are not looked at";
}

TEST_F(VariantTest, ClearFreesWhatTheVariantOwns) {
  CountedObject object;
  VARIANT text = textVariant(u"owned");
  VARIANT unknown;
  unknown.vt = VT_UNKNOWN;
  unknown.punkVal = &object;
  // The variant gets a count of its own, as does the dispatch one below. The object goes from 1 to
  // 3, and the two clears bring it back to 1.
  object.AddRef();
  VARIANT dispatch;
  dispatch.vt = VT_DISPATCH;
  dispatch.pdispVal = &object;
  object.AddRef();
  VARIANT noObject;
  noObject.vt = VT_DISPATCH;
  // A null pointer is a valid value for an interface or an array, and clearing it has to succeed
  // without following it.
  noObject.pdispVal = nullptr;
  VARIANT array;
  array.vt = VT_ARRAY | VT_BSTR;
  array.parray = SafeArrayCreateVector(VT_BSTR, 0, 1);
  LONG index = 0;
  ASSERT_EQ(SafeArrayPutElement(array.parray, &index, ScopedBstr(u"element").get()), S_OK);
  VARIANT noArray;
  noArray.vt = VT_ARRAY | VT_I4;
  noArray.parray = nullptr;
  VARIANT number;
  number.vt = VT_R8;
  number.dblVal = 2.5;

  for (VARIANT* v : {&text, &unknown, &dispatch, &noObject, &array, &noArray, &number}) {
    EXPECT_EQ(VariantClear(v), S_OK);
    EXPECT_EQ(v->vt, VT_EMPTY);
  }
  EXPECT_EQ(object.references, 1);
}

// Clearing a reference resets only the type. The targets are read afterwards and then freed by the
// test, which would be a double free if the clear had released them.
TEST_F(VariantTest, ClearLeavesWhatAReferencePointsAt) {
  BSTR text = SysAllocString(u"not owned");
  CountedObject object;
  IUnknown* unknown = &object;
  VARIANT inner = textVariant(u"inner");
  struct Case {
    VARTYPE vt;
    void* target;
  };
  for (Case c : {Case{VT_BYREF | VT_BSTR, &text}, Case{VT_BYREF | VT_UNKNOWN, &unknown},
                 Case{VT_BYREF | VT_VARIANT, &inner}}) {
    VARIANT v;
    v.vt = c.vt;
    v.byref = c.target;
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);
  }
  EXPECT_EQ(textOf(text), u"not owned");
  EXPECT_EQ(object.references, 1);
  EXPECT_EQ(inner.vt, VT_BSTR);
  SysFreeString(text);
  VariantClear(&inner);
}

TEST_F(VariantTest, ClearRefusesTypesAVariantCannotHoldAndKeepsThem) {
  for (VARTYPE vt : {VARTYPE{0x0FFF}, VARTYPE{VT_VARIANT}, VARTYPE{VT_EMPTY | VT_BYREF},
                     VARTYPE{VT_NULL | VT_ARRAY}, VARTYPE{VT_RECORD}, VARTYPE{VT_I4 | VT_VECTOR},
                     VARTYPE{VT_I4 | VT_RESERVED}, VARTYPE{VT_VOID}, VARTYPE{15}}) {
    VARIANT v;
    v.vt = vt;
    // Not a usable pointer, so the type has to be refused before the value is treated as an array
    // or an interface.
    v.lVal = 5;
    EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE) << vt;
    EXPECT_EQ(v.vt, vt);
  }
  EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

// The type has to survive the failed clear: were it reset to VT_EMPTY, nothing would lead to the
// array any more and it could not be freed after the unlock.
TEST_F(VariantTest, ClearOfALockedArrayFailsAndKeepsTheArray) {
  VARIANT v;
  v.vt = VT_ARRAY | VT_I4;
  v.parray = SafeArrayCreateVector(VT_I4, 0, 2);
  ASSERT_EQ(SafeArrayLock(v.parray), S_OK);
  EXPECT_EQ(VariantClear(&v), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(v.vt, VT_ARRAY | VT_I4);
  ASSERT_EQ(SafeArrayUnlock(v.parray), S_OK);
  EXPECT_EQ(VariantClear(&v), S_OK);
}

TEST_F(VariantTest, CopyDuplicatesStringsAndArraysAndCountsInterfaces) {
  VARIANT text;
  text.vt = VT_BSTR;
  // An odd length with a zero byte inside. A copy that stopped at a terminator or counted whole
  // characters would lose bytes; only the byte length keeps all three.
  text.bstrVal = SysAllocStringByteLen("a\0b", 3);
  VARIANT copy;
  VariantInit(&copy);
  ASSERT_EQ(VariantCopy(&copy, &text), S_OK);
  EXPECT_EQ(copy.vt, VT_BSTR);
  EXPECT_NE(copy.bstrVal, text.bstrVal);
  EXPECT_EQ(SysStringByteLen(copy.bstrVal), 3u);
  EXPECT_EQ(std::memcmp(copy.bstrVal, "a\0b", 3), 0);

  CountedObject object;
  VARIANT unknown;
  unknown.vt = VT_UNKNOWN;
  unknown.punkVal = &object;
  ASSERT_EQ(VariantCopy(&copy, &unknown), S_OK) << "the string copy is freed first";
  EXPECT_EQ(copy.punkVal, static_cast<IUnknown*>(&object));
  EXPECT_EQ(object.references, 2);

  VARIANT array;
  array.vt = VT_ARRAY | VT_BSTR;
  // The lower bound of 3 checks that the copy keeps the bounds: index 3 would be out of range in a
  // copy starting at 0.
  array.parray = SafeArrayCreateVector(VT_BSTR, 3, 1);
  LONG index = 3;
  ASSERT_EQ(SafeArrayPutElement(array.parray, &index, ScopedBstr(u"element").get()), S_OK);
  ASSERT_EQ(VariantCopy(&copy, &array), S_OK);
  // Replacing the interface in the destination has released its count.
  EXPECT_EQ(object.references, 1);
  EXPECT_NE(copy.parray, array.parray);
  BSTR element = nullptr;
  ASSERT_EQ(SafeArrayGetElement(copy.parray, &index, &element), S_OK);
  EXPECT_EQ(textOf(element), u"element");
  SysFreeString(element);

  VARIANT none;
  none.vt = VT_BSTR;
  none.bstrVal = nullptr;
  ASSERT_EQ(VariantCopy(&copy, &none), S_OK);
  EXPECT_EQ(copy.vt, VT_BSTR);
  EXPECT_EQ(copy.bstrVal, nullptr);

  // The interface variant is left out because it borrowed the object without AddRef.
  for (VARIANT* v : {&text, &array, &copy}) VariantClear(v);
}

TEST_F(VariantTest, CopyTakesReferencesAndPlainValuesAsTheyAre) {
  BSTR text = SysAllocString(u"referred");
  VARIANT reference;
  reference.vt = VT_BYREF | VT_BSTR;
  reference.pbstrVal = &text;
  VARIANT copy;
  VariantInit(&copy);
  ASSERT_EQ(VariantCopy(&copy, &reference), S_OK);
  EXPECT_EQ(copy.vt, VT_BYREF | VT_BSTR);
  EXPECT_EQ(copy.pbstrVal, &text) << "the same reference, nothing duplicated";
  EXPECT_EQ(VariantClear(&copy), S_OK);
  SysFreeString(text);

  VARIANT plain;
  // Filling the whole struct gives the reserved words a known value, so that comparing all the
  // bytes shows whether they were copied too.
  std::memset(&plain, 0x5C, sizeof plain);
  plain.vt = VT_CY;
  plain.cyVal.int64 = 123456789012345;
  ASSERT_EQ(VariantCopy(&copy, &plain), S_OK);
  EXPECT_EQ(std::memcmp(&copy, &plain, sizeof plain), 0) << "reserved words included";
}

// Clearing the destination first, as for other copies, would free the very string to be copied.
TEST_F(VariantTest, CopyOntoItselfChangesNothing) {
  VARIANT text = textVariant(u"self");
  BSTR before = text.bstrVal;
  EXPECT_EQ(VariantCopy(&text, &text), S_OK);
  EXPECT_EQ(text.bstrVal, before);
  VariantClear(&text);
}

// The source's type is checked before the old value is freed, so a bad type costs the caller
// nothing.
TEST_F(VariantTest, CopyRefusesAnInvalidSourceBeforeTouchingTheDestination) {
  VARIANT destination = textVariant(u"kept");
  VARIANT invalid;
  invalid.vt = VT_RECORD;
  EXPECT_EQ(VariantCopy(&destination, &invalid), DISP_E_BADVARTYPE);
  EXPECT_EQ(textOf(destination.bstrVal), u"kept");
  EXPECT_EQ(VariantCopy(nullptr, &destination), E_INVALIDARG);
  EXPECT_EQ(VariantCopy(&destination, nullptr), E_INVALIDARG);
  VariantClear(&destination);
}

TEST_F(VariantTest, CopyFailuresLeaveAnEmptyDestinationAndNoBlocks) {
  VARIANT text = textVariant(u"text");
  VARIANT array;
  array.vt = VT_ARRAY | VT_BSTR;
  array.parray = SafeArrayCreateVector(VT_BSTR, 0, 1);
  LONG index = 0;
  ASSERT_EQ(SafeArrayPutElement(array.parray, &index, ScopedBstr(u"element").get()), S_OK);
  struct Case {
    const char* name;
    VARIANT* source;
    int64_t allocations;
  };
  // The last number is how many allocations the copy makes, and so how many attempts have to fail:
  // one for a string, three for a vector holding one string.
  for (Case c : {Case{"string", &text, 1}, Case{"array", &array, 3}}) {
    VARIANT destination;
    HRESULT hr = S_OK;
    int64_t failures = runPlatformSweep({
        .arrange = [&] { destination = textVariant(u"old, freed first"); },
        .act = [&] { hr = VariantCopy(&destination, c.source); },
        .check =
            [&](const PlatformAttempt& attempt) {
              EXPECT_EQ(hr, E_OUTOFMEMORY) << c.name;
              EXPECT_EQ(destination.vt, VT_EMPTY) << c.name;
              // The count is taken with the old string still allocated, so one block fewer means
              // that the string was freed and nothing of a half-made copy remains.
              // VariantChangeType differs here: it keeps the old value when memory runs out.
              EXPECT_EQ(qorPlatformLiveBlocks(), attempt.liveBlocksBefore - 1) << c.name;
            },
        .dispose = [&] { VariantClear(&destination); },
    });
    EXPECT_EQ(failures, c.allocations) << c.name;
  }
  VariantClear(&text);
  VariantClear(&array);
}

}  // namespace
}  // namespace qor::test
