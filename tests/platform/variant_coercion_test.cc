// VariantChangeType (platform/variant_coercion.cc).
#include <cmath>
#include <limits>
#include <ostream>

#include "tests/platform/platform_test_support.h"

namespace qor::test {
namespace {

// Checks VariantChangeType with tables of conversions and with tests of ownership and failure. The
// small builders make source values, and each CoercionCase pairs one of them with a target type
// and the expected code and value. One parameterized test runs each row into an empty result, then
// clears both variants. The tests after the tables cover what a row cannot express: sources read
// through references, a destination that is also the source, what a failure leaves behind,
// interface counts and failed allocations.
VARIANT i2(SHORT value) {
  VARIANT v;
  v.vt = VT_I2;
  v.iVal = value;
  return v;
}
VARIANT i4(LONG value) {
  VARIANT v;
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}
VARIANT r8(double value) {
  VARIANT v;
  v.vt = VT_R8;
  v.dblVal = value;
  return v;
}
VARIANT date(double value) {
  VARIANT v;
  v.vt = VT_DATE;
  v.date = value;
  return v;
}
VARIANT boolean(VARIANT_BOOL value) {
  VARIANT v;
  v.vt = VT_BOOL;
  v.boolVal = value;
  return v;
}
// The variant owns the new string, so a test that calls this has to clear it or convert it in
// place. A null argument gives a VT_BSTR with a null string, which the "no text" case relies on.
VARIANT text(const char16_t* value) {
  VARIANT v;
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(value);
  return v;
}
VARIANT empty() {
  VARIANT v;
  VariantInit(&v);
  return v;
}

// One row of a table. The source is a function rather than a ready VARIANT because parameters are
// built when the tests are registered: a string made there would outlive its test and be shared by
// repeated runs. Called inside the test, it gives a fresh value that the test can free.
struct CoercionCase {
  const char* name;
  VARIANT (*source)();
  VARTYPE target;
  HRESULT result;
  double number = 0;              // the expected value of a numeric, date or boolean result
  const char16_t* words = nullptr;  // the expected text of a string result
  // Passed on as the flags of the call. It comes last because only the boolean words need it;
  // other rows leave it 0.
  USHORT flags = 0;
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name when a test fails.
// Without it the message would show the raw bytes of the struct.
void PrintTo(const CoercionCase& c, std::ostream* out) { *out << c.name; }

// Widens the value to double so that one comparison serves each numeric target; a 16-bit or 32-bit
// integer fits in a double exactly. The type is read from the result itself, not from the row.
double numberIn(const VARIANT& v) {
  switch (v.vt) {
    case VT_I2:
      return v.iVal;
    case VT_I4:
      return v.lVal;
    case VT_R8:
      return v.dblVal;
    case VT_DATE:
      return v.date;
    case VT_BOOL:
      return v.boolVal;
    default:
      // NaN equals nothing, not even itself, so a result of an unexpected type fails the
      // comparison whatever number the row holds.
      return std::numeric_limits<double>::quiet_NaN();
  }
}

// PlatformTest is already a GoogleTest fixture, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class CoercionTest : public PlatformTest, public ::testing::WithParamInterface<CoercionCase> {};

TEST_P(CoercionTest, ConvertsAsWindowsDoesOrRefuses) {
  const CoercionCase& c = GetParam();
  VARIANT source = c.source();
  VARIANT result;
  // The destination has to hold a valid type before the call, since a successful conversion clears
  // it first. VT_EMPTY is also what the failure branch expects to find untouched.
  VariantInit(&result);
  ASSERT_EQ(VariantChangeType(&result, &source, c.flags, c.target), c.result);
  if (SUCCEEDED(c.result)) {
    EXPECT_EQ(result.vt, c.target);
    if (c.target == VT_BSTR) {
      // A row that expects a string must set its words: building a u16string from a null pointer
      // is undefined.
      EXPECT_EQ(textOf(result.bstrVal), std::u16string(c.words));
    } else {
      // An exact comparison, with no tolerance. For "1.25E-2" the parser has to arrive at the same
      // double as the literal 0.0125.
      EXPECT_EQ(numberIn(result), c.number);
    }
  } else {
    EXPECT_EQ(result.vt, VT_EMPTY) << "a failed conversion writes nothing";
  }
  VariantClear(&result);
  VariantClear(&source);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Rounding goes to the nearest integer, halves to the even one, and the range is checked after it.
// So 32767.49 becomes 32767 and fits, while 32767.5 lies between 32767 and 32768, goes to the even
// 32768 and overflows. Text takes the same route: "-0.5" rounds to 0. "1e999" is well-formed but
// too large, hence overflow and not a type mismatch. A VT_EMPTY source counts as 0, but an empty
// or null string is no number.
INSTANTIATE_TEST_SUITE_P(
    ToShort, CoercionTest,
    ::testing::Values(
        CoercionCase{"long in range", [] { return i4(-32768); }, VT_I2, S_OK, -32768},
        CoercionCase{"long too large", [] { return i4(40000); }, VT_I2, DISP_E_OVERFLOW},
        CoercionCase{"half rounds to even down", [] { return r8(2.5); }, VT_I2, S_OK, 2},
        CoercionCase{"half rounds to even up", [] { return r8(3.5); }, VT_I2, S_OK, 4},
        CoercionCase{"negative half", [] { return r8(-2.5); }, VT_I2, S_OK, -2},
        CoercionCase{"below half", [] { return r8(2.49); }, VT_I2, S_OK, 2},
        CoercionCase{"above half", [] { return r8(-2.51); }, VT_I2, S_OK, -3},
        CoercionCase{"rounds past the top", [] { return r8(32767.5); }, VT_I2, DISP_E_OVERFLOW},
        CoercionCase{"just below the top", [] { return r8(32767.49); }, VT_I2, S_OK, 32767},
        CoercionCase{"not a number", [] { return r8(kNaN); }, VT_I2, DISP_E_OVERFLOW},
        CoercionCase{"true", [] { return boolean(VARIANT_TRUE); }, VT_I2, S_OK, -1},
        CoercionCase{"date", [] { return date(1.5); }, VT_I2, S_OK, 2},
        CoercionCase{"empty", empty, VT_I2, S_OK, 0},
        CoercionCase{"text with blanks", [] { return text(u" \t12 "); }, VT_I2, S_OK, 12},
        CoercionCase{"text with exponent", [] { return text(u"1.5e1"); }, VT_I2, S_OK, 15},
        CoercionCase{"text minus half", [] { return text(u"-0.5"); }, VT_I2, S_OK, 0},
        CoercionCase{"text too large", [] { return text(u"1e999"); }, VT_I2, DISP_E_OVERFLOW},
        CoercionCase{"word", [] { return text(u"abc"); }, VT_I2, DISP_E_TYPEMISMATCH},
        CoercionCase{"empty text", [] { return text(u""); }, VT_I2, DISP_E_TYPEMISMATCH},
        CoercionCase{"no text", [] { return text(nullptr); }, VT_I2, DISP_E_TYPEMISMATCH}));

// The same rounding at the 32-bit limits is not symmetric. 2147483647.5 goes up to the even
// 2147483648 and overflows, whereas -2147483648.5 goes to the even -2147483648, which still fits.
// The text rows fix the grammar: a sign is allowed, but the whole string has to be one decimal
// number, so inner blanks, separators, a hexadecimal prefix, an exponent without digits and digits
// outside ASCII are refused.
INSTANTIATE_TEST_SUITE_P(
    ToLong, CoercionTest,
    ::testing::Values(
        CoercionCase{"short", [] { return i2(-7); }, VT_I4, S_OK, -7},
        CoercionCase{"top", [] { return r8(2147483647.4); }, VT_I4, S_OK, 2147483647},
        CoercionCase{"past the top", [] { return r8(2147483647.5); }, VT_I4, DISP_E_OVERFLOW},
        CoercionCase{"bottom half to even", [] { return r8(-2147483648.5); }, VT_I4, S_OK, -2147483648.0},
        CoercionCase{"past the bottom", [] { return r8(-2147483649.0); }, VT_I4, DISP_E_OVERFLOW},
        CoercionCase{"signed text", [] { return text(u"+42"); }, VT_I4, S_OK, 42},
        CoercionCase{"false word", [] { return text(u"False"); }, VT_I4, DISP_E_TYPEMISMATCH},
        CoercionCase{"split digits", [] { return text(u"4 2"); }, VT_I4, DISP_E_TYPEMISMATCH},
        CoercionCase{"hexadecimal", [] { return text(u"0x10"); }, VT_I4, DISP_E_TYPEMISMATCH},
        CoercionCase{"thousands separator", [] { return text(u"1,000"); }, VT_I4, DISP_E_TYPEMISMATCH},
        CoercionCase{"infinity word", [] { return text(u"inf"); }, VT_I4, DISP_E_TYPEMISMATCH},
        CoercionCase{"bare exponent", [] { return text(u"1e"); }, VT_I4, DISP_E_TYPEMISMATCH},
        CoercionCase{"wide digit", [] { return text(u"\uFF11"); }, VT_I4, DISP_E_TYPEMISMATCH}));

// A point needs a digit on at least one side: ".5" and "-5." pass, "." does not. A number too
// small for a double becomes 0 and succeeds, unlike one too large. Dates keep their fraction,
// because no rounding takes place on the way to VT_R8.
INSTANTIATE_TEST_SUITE_P(
    ToDouble, CoercionTest,
    ::testing::Values(
        CoercionCase{"long", [] { return i4(2147483647); }, VT_R8, S_OK, 2147483647.0},
        CoercionCase{"date", [] { return date(36526.25); }, VT_R8, S_OK, 36526.25},
        CoercionCase{"text", [] { return text(u"1.25E-2"); }, VT_R8, S_OK, 0.0125},
        CoercionCase{"leading point", [] { return text(u".5"); }, VT_R8, S_OK, 0.5},
        CoercionCase{"trailing point", [] { return text(u"-5."); }, VT_R8, S_OK, -5},
        CoercionCase{"tiny", [] { return text(u"1e-400"); }, VT_R8, S_OK, 0},
        CoercionCase{"lone point", [] { return text(u"."); }, VT_R8, DISP_E_TYPEMISMATCH},
        CoercionCase{"true", [] { return boolean(VARIANT_TRUE); }, VT_R8, S_OK, -1}));

// Both limits are exclusive: a date has to be above -657435 and below 2958466. Testing against the
// whole day numbers -657434 and 2958465 instead would wrongly refuse the fractions -657434.9 and
// 2958465.9. NaN has to be refused as well, although it is neither below nor above a limit. Text
// is refused even when it reads as a number.
INSTANTIATE_TEST_SUITE_P(
    ToDate, CoercionTest,
    ::testing::Values(
        CoercionCase{"last day's evening", [] { return r8(2958465.9); }, VT_DATE, S_OK, 2958465.9},
        CoercionCase{"after the last day", [] { return r8(2958466.0); }, VT_DATE, DISP_E_OVERFLOW},
        CoercionCase{"first day's evening", [] { return r8(-657434.9); }, VT_DATE, S_OK, -657434.9},
        CoercionCase{"before the first day", [] { return r8(-657435.0); }, VT_DATE, DISP_E_OVERFLOW},
        CoercionCase{"long too large", [] { return i4(3000000); }, VT_DATE, DISP_E_OVERFLOW},
        CoercionCase{"short", [] { return i2(2); }, VT_DATE, S_OK, 2},
        CoercionCase{"not a number", [] { return r8(kNaN); }, VT_DATE, DISP_E_OVERFLOW},
        CoercionCase{"text is not parsed", [] { return text(u"1"); }, VT_DATE, DISP_E_TYPEMISMATCH}));

// The test is for exactly zero, without rounding first: 0.25 is true, though as a VT_I2 it would
// be 0. The words true and false match in any case and with blanks around them; other text has to
// parse as a number, so "0.0" is false and "yes" is a mismatch.
INSTANTIATE_TEST_SUITE_P(
    ToBoolean, CoercionTest,
    ::testing::Values(
        CoercionCase{"zero", [] { return i4(0); }, VT_BOOL, S_OK, VARIANT_FALSE},
        CoercionCase{"any other number", [] { return r8(0.25); }, VT_BOOL, S_OK, VARIANT_TRUE},
        CoercionCase{"true word", [] { return text(u" tRUE "); }, VT_BOOL, S_OK, VARIANT_TRUE},
        CoercionCase{"false word", [] { return text(u"FALSE"); }, VT_BOOL, S_OK, VARIANT_FALSE},
        CoercionCase{"number text", [] { return text(u"2"); }, VT_BOOL, S_OK, VARIANT_TRUE},
        CoercionCase{"zero text", [] { return text(u"0.0"); }, VT_BOOL, S_OK, VARIANT_FALSE},
        CoercionCase{"other word", [] { return text(u"yes"); }, VT_BOOL, DISP_E_TYPEMISMATCH},
        CoercionCase{"empty", empty, VT_BOOL, S_OK, VARIANT_FALSE}));

// Doubles are written with at most 15 significant digits, trailing zeros dropped, and an exponent
// of at least two digits. 123456789012345678 thus becomes 1.23456789012346E+17, and 0.1 stays
// "0.1" instead of showing its binary error. Negative zero loses its sign. A boolean is written as
// its number, -1 for true, unless a flag asks for the word. The 0 before each text only fills the
// number field, as the initializers go by position.
INSTANTIATE_TEST_SUITE_P(
    ToText, CoercionTest,
    ::testing::Values(
        CoercionCase{"long", [] { return i4(-123); }, VT_BSTR, S_OK, 0, u"-123"},
        CoercionCase{"short", [] { return i2(32767); }, VT_BSTR, S_OK, 0, u"32767"},
        CoercionCase{"double", [] { return r8(1.5); }, VT_BSTR, S_OK, 0, u"1.5"},
        CoercionCase{"tenth", [] { return r8(0.1); }, VT_BSTR, S_OK, 0, u"0.1"},
        CoercionCase{"third", [] { return r8(1.0 / 3); }, VT_BSTR, S_OK, 0, u"0.333333333333333"},
        CoercionCase{"large", [] { return r8(1e20); }, VT_BSTR, S_OK, 0, u"1E+20"},
        CoercionCase{"small", [] { return r8(1e-5); }, VT_BSTR, S_OK, 0, u"1E-05"},
        CoercionCase{"fifteen digits", [] { return r8(123456789012345678.0); }, VT_BSTR, S_OK, 0,
                     u"1.23456789012346E+17"},
        CoercionCase{"negative zero", [] { return r8(-0.0); }, VT_BSTR, S_OK, 0, u"0"},
        CoercionCase{"true as a number", [] { return boolean(VARIANT_TRUE); }, VT_BSTR, S_OK, 0, u"-1"},
        CoercionCase{"true as a word", [] { return boolean(VARIANT_TRUE); }, VT_BSTR, S_OK, 0, u"True",
                     VARIANT_ALPHABOOL},
        CoercionCase{"false as a local word", [] { return boolean(VARIANT_FALSE); }, VT_BSTR, S_OK, 0,
                     u"False", VARIANT_LOCALBOOL},
        CoercionCase{"empty", empty, VT_BSTR, S_OK, 0, u""},
        CoercionCase{"text", [] { return text(u"copied"); }, VT_BSTR, S_OK, 0, u"copied"},
        CoercionCase{"date is not formatted", [] { return date(1); }, VT_BSTR, DISP_E_TYPEMISMATCH}));

// Two codes are kept apart. DISP_E_TYPEMISMATCH means that the types are valid but there is no
// conversion between them; DISP_E_BADVARTYPE means that a variant cannot hold the type at all.
INSTANTIATE_TEST_SUITE_P(
    Unsupported, CoercionTest,
    ::testing::Values(
        CoercionCase{"to an interface", [] { return i4(1); }, VT_UNKNOWN, DISP_E_TYPEMISMATCH},
        CoercionCase{"to currency", [] { return i4(1); }, VT_CY, DISP_E_TYPEMISMATCH},
        CoercionCase{"to a reference", [] { return i4(1); }, VT_BYREF | VT_I4, DISP_E_TYPEMISMATCH},
        CoercionCase{"to empty", [] { return i4(1); }, VT_EMPTY, DISP_E_TYPEMISMATCH},
        CoercionCase{"from null",
                     [] {
                       VARIANT v;
                       v.vt = VT_NULL;
                       return v;
                     },
                     VT_I4, DISP_E_TYPEMISMATCH},
        CoercionCase{"from a float",
                     [] {
                       VARIANT v;
                       v.vt = VT_R4;
                       // The value 1 would fit a long exactly, so the refusal can only come from
                       // the source type.
                       v.fltVal = 1;
                       return v;
                     },
                     VT_I4, DISP_E_TYPEMISMATCH},
        CoercionCase{"to an invalid type", [] { return i4(1); }, 0x0FFF, DISP_E_BADVARTYPE},
        CoercionCase{"from an invalid type",
                     [] {
                       VARIANT v;
                       // VT_VARIANT is valid only together with VT_BYREF; alone it is a bad type,
                       // not a mismatch.
                       v.vt = VT_VARIANT;
                       return v;
                     },
                     VT_I4, DISP_E_BADVARTYPE}));

using ChangeTypeTest = PlatformTest;

// The result variant is reused from call to call, so each success also replaces the value left by
// the one before. The references own nothing: the string stays with the test, which frees it at
// the end.
TEST_F(ChangeTypeTest, ReadsSourcesThroughReferences) {
  LONG number = 41;
  BSTR words = SysAllocString(u"17");
  VARIANT byNumber;
  byNumber.vt = VT_BYREF | VT_I4;
  byNumber.plVal = &number;
  VARIANT byText;
  byText.vt = VT_BYREF | VT_BSTR;
  byText.pbstrVal = &words;
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(VariantChangeType(&result, &byNumber, 0, VT_R8), S_OK);
  EXPECT_EQ(result.dblVal, 41.0);
  ASSERT_EQ(VariantChangeType(&result, &byText, 0, VT_I4), S_OK);
  EXPECT_EQ(result.lVal, 17);
  ASSERT_EQ(VariantChangeType(&result, &byText, 0, VT_BSTR), S_OK);
  EXPECT_NE(result.bstrVal, words) << "a copy, not the referred string";
  EXPECT_EQ(textOf(result.bstrVal), u"17");
  // Equal types, VT_BYREF included, are copied and not converted, so the result refers to the same
  // number. From a plain VT_I4 the same target is refused, as the Unsupported table shows.
  ASSERT_EQ(VariantChangeType(&result, &byNumber, 0, VT_BYREF | VT_I4), S_OK) << "the same type is a copy";
  EXPECT_EQ(result.plVal, &number);
  byNumber.plVal = nullptr;
  EXPECT_EQ(VariantChangeType(&result, &byNumber, 0, VT_I2), E_INVALIDARG);
  VariantClear(&result);
  SysFreeString(words);
}

// With one variant as source and destination, the new value has to be complete before the old
// string is freed, or the conversion would read freed memory. Converting to the type it already
// has must likewise not free the string it is about to keep.
TEST_F(ChangeTypeTest, ConvertsInPlaceAndFreesTheOldValue) {
  VARIANT v = text(u"42");
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 42);
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BSTR), S_OK);
  EXPECT_EQ(textOf(v.bstrVal), u"42");
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BSTR), S_OK) << "to its own type";
  EXPECT_EQ(textOf(v.bstrVal), u"42");
  VARIANT word = text(u"forty-two");
  EXPECT_EQ(VariantChangeType(&word, &word, 0, VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(textOf(word.bstrVal), u"forty-two") << "unchanged after a failure";
  VariantClear(&word);
  VariantClear(&v);
}

// A refused conversion must leave the caller's old string in place. The destination ends as a
// VT_I2, which owns nothing, so there is nothing to clear at the end.
TEST_F(ChangeTypeTest, ClearsTheDestinationOnlyOnSuccess) {
  VARIANT destination = text(u"previous");
  VARIANT source = i4(5);
  EXPECT_EQ(VariantChangeType(&destination, &source, 0, VT_UNKNOWN), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(textOf(destination.bstrVal), u"previous");
  ASSERT_EQ(VariantChangeType(&destination, &source, 0, VT_I2), S_OK);
  EXPECT_EQ(destination.vt, VT_I2);
  EXPECT_EQ(destination.iVal, 5);
  EXPECT_EQ(VariantChangeType(nullptr, &source, 0, VT_I2), E_INVALIDARG);
  EXPECT_EQ(VariantChangeType(&destination, nullptr, 0, VT_I2), E_INVALIDARG);
}

TEST_F(ChangeTypeTest, AnInterfaceConvertsOnlyToItself) {
  CountedObject object;
  VARIANT unknown;
  unknown.vt = VT_UNKNOWN;
  // Borrowed without AddRef, so this variant is never cleared; doing so would give up the count
  // that belongs to the object itself. The copy in the result takes a count of its own, raising it
  // from 1 to 2, and clearing the result brings it back.
  unknown.punkVal = &object;
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(VariantChangeType(&result, &unknown, 0, VT_UNKNOWN), S_OK);
  EXPECT_EQ(object.references, 2);
  EXPECT_EQ(VariantChangeType(&result, &unknown, 0, VT_I4), DISP_E_TYPEMISMATCH);
  VariantClear(&result);
  EXPECT_EQ(object.references, 1);
}

TEST_F(ChangeTypeTest, StringResultFailuresKeepTheDestination) {
  struct Case {
    const char* name;
    VARIANT (*source)();
  };
  for (Case c : {Case{"number to text", [] { return i4(123); }},
                 Case{"text to text", [] { return text(u"abc"); }}}) {
    // Made outside the sweep, so that the source's own allocation is not among those made to fail.
    VARIANT source = c.source();
    VARIANT destination;
    HRESULT hr = S_OK;
    // The sweep's result of 1 says that each conversion has a single allocation that can fail. A
    // second one would change the count and would need its own cleanup on failure.
    EXPECT_EQ(runPlatformSweep({
                  .arrange = [&] { destination = i2(9); },
                  .act = [&] { hr = VariantChangeType(&destination, &source, 0, VT_BSTR); },
                  .check =
                      [&](const PlatformAttempt& attempt) {
                        EXPECT_EQ(hr, E_OUTOFMEMORY) << c.name;
                        EXPECT_EQ(destination.vt, VT_I2) << c.name;
                        // The old value is a short and owns no block, so the count has to be
                        // exactly what it was: a failed conversion leaves nothing allocated.
                        EXPECT_EQ(qorPlatformLiveBlocks(), attempt.liveBlocksBefore);
                      },
                  .dispose = [&] { VariantClear(&destination); },
              }),
              1)
        << c.name;
    VariantClear(&source);
  }
}

}  // namespace
}  // namespace qor::test
