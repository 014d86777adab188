// The runtime's conversions between client values and a call's internal forms.
#include "host/runtime/client_conversions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/automation.h"
#include "host/contexts/host_context.h"
#include "tests/support/failure_sweeps.h"
#include "tests/support/host_fixture.h"
#include "tests/support/ole_text.h"
#include "tests/support/platform_probes.h"

namespace qor::host {
namespace {

using test::OleText;

// What a conversion leaves in an output it must not touch.
ContextArray* const kUntouchedArray = reinterpret_cast<ContextArray*>(uintptr_t{0x5A5A5A50});
// Like the array address above, these are non-null values that tests only compare with an output,
// to tell an output left alone from one set to null.
SAFEARRAY* const kUntouchedClientArray = reinterpret_cast<SAFEARRAY*>(uintptr_t{0x5A5A5A60});
BSTR const kUntouchedBstr = reinterpret_cast<BSTR>(uintptr_t{0x5A5A5A70});
char* const kUntouchedText = reinterpret_cast<char*>(uintptr_t{0x5A5A5A80});

// Widens unit by unit and is meant for ASCII only: a char above 0x7F could be negative and would
// widen to a wrong code unit.
OleText widened(const std::string& ascii) { return OleText(ascii.begin(), ascii.end()); }

// Values of element k of a test array, as the client has them and as the
// internal array must hold them. Texts cycle through a Latin-1 letter, an
// absent element, an empty text and the code units 0xFF and 0x01.
uint8_t byteValue(int k) { return static_cast<uint8_t>(k * 53 + 7); }
// Starts at the smallest short and wraps in the cast: k = 0 gives -32768, k = 6 gives 27070 and k
// = 7 gives 37043, which becomes -28493.
int16_t shortValue(int k) { return static_cast<int16_t>(k * 9973 - 32768); }
// Multiplies as unsigned so that the wrap is defined. For k = 0 the product 2654435761 becomes
// -1640531535.
int32_t intValue(int k) { return static_cast<int32_t>(static_cast<uint32_t>(k + 1) * 2654435761u); }
// Elements 1 and 2 are a negative zero and the host's missing value, which must come through bit
// for bit; the others are plain, such as -3.25 for k = 0 and 1.25 for k = 3.
double doubleValue(int k) {
  if (k == 1) return -0.0;
  if (k == 2) return hostDotMissingValue();
  return k * 1.5 - 3.25;
}
// Must stay in step with internalText, which gives the same four cases in Latin-1. For k = 0 the
// text is an accented word followed by the number 0; k = 1 is absent, while k = 2 is empty but
// present.
std::optional<OleText> clientText(int k) {
  switch (k % 4) {
    case 0: return OLESTR("caf\u00e9 ") + widened(std::to_string(k));
    case 1: return std::nullopt;
    case 2: return OLESTR("");
    default: return OleText(OLESTR("\u00ff\u0001z"));
  }
}
std::optional<std::string> internalText(int k) {
  switch (k % 4) {
    case 0: return "caf\xe9 " + std::to_string(k);
    case 1: return std::nullopt;
    case 2: return "";
    // The z is no hexadecimal digit, so it ends the \x01 escape and stays a character of its own.
    default: return std::string("\xff\x01z");
  }
}
// Absent are the elements with k % 4 == 1. Of 5 elements only number 1 is absent, of 6 also number
// 5, so both counts give 4; the failure sweeps rest on this.
int presentTexts(int count) {
  int present = 0;
  for (int k = 0; k < count; ++k) present += clientText(k).has_value() ? 1 : 0;
  return present;
}

// Compares the bits: == would take -0.0 for 0.0 and would find a NaN unequal to itself.
bool sameDouble(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Takes the length from the BSTR and not from the first zero unit, so a zero inside the text would
// show.
OleText bstrText(BSTR text) { return OleText(text, SysStringLen(text)); }

// Adds client arrays and strings to the host fixture and watches the automation library's memory:
// SetUp notes its live blocks and TearDown expects the same number. The helpers number the
// elements column by column, k = row + column * rows, and derive each element's value from k, so
// that a misplaced element shows up by its value.
class ClientConversionsTest : public test::HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    platformBlocksBefore_ = test::platformLiveBlocks();
  }
  void TearDown() override {
    // Cancels a plan that a test left behind when an ASSERT ended it early, so that the next test
    // does not meet the failure.
    test::planPlatformAllocationFailure(0);
    EXPECT_EQ(test::platformLiveBlocks(), platformBlocksBefore_) << "client arrays or strings left";
    HostFixture::TearDown();
  }

  ArrayDescriptorBlock* descriptor(int32_t dimensions, int32_t code) {
    // The third word is the host's: whatever it holds must not matter.
    descriptor_ = {dimensions, code, 0x5A5A5A5A};
    // All calls share one block: the pointer is good until the next call of descriptor overwrites
    // it.
    return &descriptor_;
  }

  // A client array whose element (row, column) holds the value of element
  // row + column * rows, written through the automation library's own
  // indexing (leftmost index first).
  SAFEARRAY* clientArray(int32_t code, int32_t dimensions, int32_t rows, int32_t columns,
                         LONG lowerBound) {
    // Both bounds are filled in, but SafeArrayCreate reads only as many as there are dimensions.
    // One-dimensional callers pass 1 for columns, so that the loops below visit each row once.
    SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(rows), lowerBound},
                                {static_cast<ULONG>(columns), lowerBound}};
    SAFEARRAY* array =
        SafeArrayCreate(clientElementType(code), static_cast<UINT>(dimensions), bounds);
    EXPECT_NE(array, nullptr);
    for (int32_t c = 0; c < columns; ++c) {
      for (int32_t r = 0; r < rows; ++r) {
        LONG indices[2] = {r + lowerBound, c + lowerBound};
        void* slot = nullptr;
        EXPECT_EQ(SafeArrayPtrOfIndex(array, indices, &slot), S_OK);
        // With 3 rows, row 2 of column 1 holds value 2 + 1 * 3 = 5, whatever the lower bound is.
        putClient(code, slot, r + c * rows);
      }
    }
    return array;
  }

  static void putClient(int32_t code, void* slot, int k) {
    switch (code) {
      // Flags get raw byte values such as 7 and 60, not just 0 and 1; the round trip expects them
      // back unchanged.
      case kFlagElements:
      case kByteElements: *static_cast<uint8_t*>(slot) = byteValue(k); break;
      case kShortElements: *static_cast<SHORT*>(slot) = shortValue(k); break;
      case kIntElements: *static_cast<LONG*>(slot) = intValue(k); break;
      case kDoubleElements: *static_cast<double*>(slot) = doubleValue(k); break;
      case kTextElements: {
        // An absent text is a null BSTR. The strings belong to the array from here on, and
        // SafeArrayDestroy frees them with it.
        std::optional<OleText> text = clientText(k);
        *static_cast<BSTR*>(slot) = text ? SysAllocString(text->c_str()) : nullptr;
        break;
      }
    }
  }

  // index is the place in memory and k the number of the value; they differ in a row-major matrix.
  // In a 3 by 4 one, row 1 of column 0 is at index 4 but holds value 1.
  static void expectInternal(int32_t code, const ContextArray* array, int32_t index, int k) {
    SCOPED_TRACE("element " + std::to_string(k));
    switch (code) {
      case kFlagElements:
      case kByteElements: EXPECT_EQ(elements<uint8_t>(array)[index], byteValue(k)); break;
      case kShortElements: EXPECT_EQ(elements<int16_t>(array)[index], shortValue(k)); break;
      case kIntElements: EXPECT_EQ(elements<int32_t>(array)[index], intValue(k)); break;
      case kDoubleElements:
        EXPECT_TRUE(sameDouble(elements<double>(array)[index], doubleValue(k)));
        break;
      case kTextElements: {
        const char* text = elements<char*>(array)[index];
        std::optional<std::string> expected = internalText(k);
        // Absent and empty are told apart: null is expected only where internalText gives nothing.
        ASSERT_EQ(text != nullptr, expected.has_value());
        if (text != nullptr) {
          EXPECT_EQ(std::string(text), *expected);
        }
        break;
      }
    }
  }

  // The client-side counterpart of expectInternal. It takes the address of the element, since the
  // caller lets the automation library find it from the indices.
  static void expectClient(int32_t code, const void* slot, int k) {
    SCOPED_TRACE("element " + std::to_string(k));
    switch (code) {
      case kFlagElements:
      case kByteElements: EXPECT_EQ(*static_cast<const uint8_t*>(slot), byteValue(k)); break;
      case kShortElements: EXPECT_EQ(*static_cast<const SHORT*>(slot), shortValue(k)); break;
      case kIntElements: EXPECT_EQ(*static_cast<const LONG*>(slot), intValue(k)); break;
      case kDoubleElements:
        EXPECT_TRUE(sameDouble(*static_cast<const double*>(slot), doubleValue(k)));
        break;
      case kTextElements: {
        BSTR text = *static_cast<const BSTR*>(slot);
        std::optional<OleText> expected = clientText(k);
        ASSERT_EQ(text != nullptr, expected.has_value());
        if (text != nullptr) {
          EXPECT_EQ(bstrText(text), *expected);
        }
        break;
      }
    }
  }

  // Element type, dimension count, lower bounds 0 and extents of a client array.
  static void expectClientShape(SAFEARRAY* array, VARTYPE type, int32_t dimensions,
                                int32_t rows, int32_t columns) {
    ASSERT_NE(array, nullptr);
    VARTYPE actual = VT_EMPTY;
    EXPECT_EQ(SafeArrayGetVartype(array, &actual), S_OK);
    EXPECT_EQ(actual, type);
    // Must hold before the loop, which asks for the bounds of each expected dimension.
    ASSERT_EQ(SafeArrayGetDim(array), static_cast<UINT>(dimensions));
    int32_t extents[2] = {rows, columns};
    // The library numbers dimensions from 1, the extents array from 0. An empty dimension has the
    // upper bound -1, and -1 - 0 + 1 gives the extent 0.
    for (UINT d = 1; d <= static_cast<UINT>(dimensions); ++d) {
      LONG lower = -1;
      LONG upper = -1;
      EXPECT_EQ(SafeArrayGetLBound(array, d, &lower), S_OK);
      EXPECT_EQ(SafeArrayGetUBound(array, d, &upper), S_OK);
      EXPECT_EQ(lower, 0) << "dimension " << d;
      EXPECT_EQ(upper - lower + 1, extents[d - 1]) << "dimension " << d;
    }
  }

  ArrayDescriptorBlock descriptor_{};
  LONG platformBlocksBefore_ = 0;
};

// Fails the 1st, 2nd, ... allocation of the automation library in act until
// act runs through; check sees each failing attempt with the library's live
// blocks after arrange. Returns the number of failing attempts.
int64_t runPlatformSweep(const std::function<void()>& arrange, const std::function<void()>& act,
                         const std::function<void(LONG blocksBefore)>& check,
                         const std::function<void()>& dispose) {
  // Each attempt arranges anew, fails allocation n and ends with dispose. When act gets through
  // without reaching allocation n, it makes only n - 1 of them: if attempt 3 does not reach its
  // failure, the answer is 2.
  for (ULONG n = 1; n < 1000; ++n) {
    arrange();
    LONG before = test::platformLiveBlocks();
    // Set only now, so that the allocations of arrange do not count.
    test::planPlatformAllocationFailure(n);
    act();
    // Asked before the plan is cancelled, and the plan is cancelled before check and dispose,
    // whose own allocations must not fail.
    bool reached = test::platformAllocationFailureReached();
    test::planPlatformAllocationFailure(0);
    if (!reached) {
      dispose();
      return n - 1;
    }
    check(before);
    dispose();
    // A fatal failure in arrange or check only leaves that lambda, so the loop has to stop by
    // itself.
    if (::testing::Test::HasFatalFailure()) return n;
  }
  ADD_FAILURE() << "platform sweep still failing after 1000 attempts";
  return 1000;
}

// Every element kind in one and two dimensions -------------------------------------

struct ShapeCase {
  int32_t code;
  int32_t dimensions;
  int32_t rows;
  int32_t columns;  // 1 for one dimension
  // The client's lower bound for every dimension; it must have no effect on the internal array,
  // and client arrays made by the runtime start at 0.
  LONG lowerBound;
  bool columnMajor;  // the layout of the context's matrices
};

// Flags and bytes are both byte arrays inside.
ElementKind internalKind(int32_t code) {
  switch (code) {
    case kShortElements: return ElementKind::kShort;
    case kIntElements: return ElementKind::kInt;
    case kDoubleElements: return ElementKind::kDouble;
    case kTextElements: return ElementKind::kText;
    default: return ElementKind::kByte;
  }
}

std::string kindLabel(int32_t code) {
  switch (code) {
    case kFlagElements: return "Flag";
    case kByteElements: return "Byte";
    case kShortElements: return "Short";
    case kIntElements: return "Int";
    case kDoubleElements: return "Double";
    case kTextElements: return "Text";
  }
  return "Kind" + std::to_string(code);
}

// Builds names from letters, digits and underscores only, as googletest demands, so a negative
// bound is spelled out. A single byte from -3 becomes Byte1D_1x1_fromMinus3, a 3 by 4 matrix
// Byte2D_3x4_from1_columnMajor.
std::string shapeLabel(const ::testing::TestParamInfo<ShapeCase>& info) {
  const ShapeCase& c = info.param;
  std::string label = kindLabel(c.code) + std::to_string(c.dimensions) + "D_" +
                      std::to_string(c.rows) + "x" + std::to_string(c.columns) + "_from" +
                      (c.lowerBound < 0 ? "Minus" + std::to_string(-c.lowerBound)
                                        : std::to_string(c.lowerBound));
  if (c.dimensions == 2) label += c.columnMajor ? "_columnMajor" : "_rowMajor";
  return label;
}

// Eight shapes for each of six kinds, 48 cases. They include arrays without rows, one of which
// still has 3 columns, single rows and columns, and lower bounds other than 0.
std::vector<ShapeCase> shapeCases() {
  std::vector<ShapeCase> cases;
  for (int32_t code : {kFlagElements, kByteElements, kShortElements, kIntElements,
                       kDoubleElements, kTextElements}) {
    cases.push_back({code, 1, 6, 1, 0, false});
    cases.push_back({code, 1, 1, 1, -3, false});
    cases.push_back({code, 1, 0, 1, 0, false});
    cases.push_back({code, 2, 3, 4, 0, false});
    cases.push_back({code, 2, 3, 4, 1, true});
    cases.push_back({code, 2, 1, 5, 0, true});
    cases.push_back({code, 2, 4, 1, 7, false});
    cases.push_back({code, 2, 0, 3, 0, false});
  }
  return cases;
}

// Takes each shape from the client to the internal form and back and compares both ends with the
// same numbered values.
class ArrayRoundTripTest : public ClientConversionsTest,
                           public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(ArrayRoundTripTest, ClientToInternalToClientKeepsValuesAndShape) {
  const ShapeCase& c = GetParam();
  // Set before the conversion, which takes the layout of the new matrix from the context.
  ctx_.setColumnMajor(c.columnMajor);
  SAFEARRAY* input = clientArray(c.code, c.dimensions, c.rows, c.columns, c.lowerBound);
  ContextArray* internal = kUntouchedArray;
  ASSERT_EQ(arrayFromClient(call(), input, kArrayDescriptorTag,
                            descriptor(c.dimensions, c.code), 0, &internal),
            0);
  ASSERT_NE(internal, kUntouchedArray);
  // SafeArrayDestroy refuses a locked array, so S_OK also shows that the conversion gave back its
  // lock. The input is gone before the elements are compared, so the internal array must hold
  // copies.
  EXPECT_EQ(SafeArrayDestroy(input), S_OK) << "the client array is left unlocked";

  // The internal array: kind, shape and every element at its (row, column).
  EXPECT_EQ(HostContext::kindOf(internal), internalKind(c.code));
  EXPECT_EQ(HostContext::isMatrix(internal), c.dimensions == 2);
  EXPECT_EQ(internal->firstExtent, c.rows);
  if (c.dimensions == 2) {
    EXPECT_EQ(internal->secondExtent, c.columns);
    EXPECT_EQ((internal->layoutFlags & kColumnMajor) != 0, c.columnMajor);
  }
  for (int32_t col = 0; col < c.columns; ++col) {
    for (int32_t row = 0; row < c.rows; ++row) {
      // Looks the element up through elementIndex, so the expectation is the same for both
      // layouts.
      int32_t index = c.dimensions == 2 ? elementIndex(internal, row, col) : row;
      expectInternal(c.code, internal, index, row + col * c.rows);
    }
  }
  EXPECT_EQ(internal->clientArray, nullptr);

  ASSERT_EQ(arrayToClient(call(), kArrayDescriptorTag, descriptor(c.dimensions, c.code), internal),
            0);
  // Kept in a local because the internal array is released first; the client array has to outlive
  // it.
  auto* output = static_cast<SAFEARRAY*>(internal->clientArray);
  expectClientShape(output, clientElementType(c.code), c.dimensions, c.rows, c.columns);
  for (int32_t col = 0; col < c.columns; ++col) {
    for (int32_t row = 0; row < c.rows; ++row) {
      // Plain row and column, as the outgoing array starts at 0 even if the input started at -3 or
      // 7.
      LONG indices[2] = {row, col};
      void* slot = nullptr;
      ASSERT_EQ(SafeArrayPtrOfIndex(output, indices, &slot), S_OK);
      expectClient(c.code, slot, row + col * c.rows);
    }
  }

  EXPECT_EQ(releaseInternalArray(call(), kArrayDescriptorTag, descriptor(c.dimensions, c.code),
                                 internal),
            0);
  EXPECT_EQ(host_.liveBlocks(), 0) << "the array and its element texts are freed";
  EXPECT_EQ(SafeArrayDestroy(output), S_OK);
}

INSTANTIATE_TEST_SUITE_P(EveryKindAndShape, ArrayRoundTripTest,
                         ::testing::ValuesIn(shapeCases()), shapeLabel);

// Arrays a method made through the call services reach the client with
// their (row, column) order whatever the layout, and are freed with their texts.
TEST_F(ClientConversionsTest, ArraysOfTheCallServicesGoToTheClientAndAreFreed) {
  struct MethodArray {
    const char* name;
    int32_t dimensions;
    int32_t code;
    std::function<ContextArray*()> make;
    std::function<void(SAFEARRAY*)> expect;
  };
  auto element = [](SAFEARRAY* array, LONG row, LONG column) {
    LONG indices[2] = {row, column};
    void* slot = nullptr;
    EXPECT_EQ(SafeArrayPtrOfIndex(array, indices, &slot), S_OK);
    return slot;
  };
  // Both layouts share one set of expectations: the client sees the same (row, column) values
  // either way.
  for (bool columnMajor : {false, true}) {
    ctx_.setColumnMajor(columnMajor);
    std::vector<MethodArray> arrays = {
        {"text matrix", 2, kTextElements,
         [&] { return ctx_.textMatrix(2, 3, {"a", std::nullopt, "c", "d", "\xe9", ""}); },
         [&](SAFEARRAY* a) {
           // The six texts are given row by row, so c is at (0, 2) and d at (1, 0).
           expectClientShape(a, VT_BSTR, 2, 2, 3);
           EXPECT_EQ(bstrText(*static_cast<BSTR*>(element(a, 0, 0))), OLESTR("a"));
           EXPECT_EQ(*static_cast<BSTR*>(element(a, 0, 1)), nullptr);
           EXPECT_EQ(bstrText(*static_cast<BSTR*>(element(a, 0, 2))), OLESTR("c"));
           EXPECT_EQ(bstrText(*static_cast<BSTR*>(element(a, 1, 0))), OLESTR("d"));
           EXPECT_EQ(bstrText(*static_cast<BSTR*>(element(a, 1, 1))), OLESTR("\u00e9"));
           BSTR empty = *static_cast<BSTR*>(element(a, 1, 2));
           ASSERT_NE(empty, nullptr) << "an empty text is not an absent one";
           EXPECT_EQ(SysStringLen(empty), 0u);
         }},
        {"double matrix", 2, kDoubleElements,
         [&] { return ctx_.doubleMatrix(3, 2, {1, 2, 3, 4, 5, 6}); },
         [&](SAFEARRAY* a) {
           expectClientShape(a, VT_R8, 2, 3, 2);
           EXPECT_EQ(*static_cast<double*>(element(a, 0, 1)), 2);
           EXPECT_EQ(*static_cast<double*>(element(a, 2, 0)), 5);
           // Given were the rows 1 2, 3 4 and 5 6; in the client's memory they lie as 1 3 5 2 4 6.
           EXPECT_EQ(static_cast<double*>(a->pvData)[1], 3) << "the row varies fastest";
         }},
        {"byte matrix", 2, kByteElements,
         [&] { return ctx_.byteMatrix(2, 2, {1, 2, 3, 4}); },
         [&](SAFEARRAY* a) {
           expectClientShape(a, VT_UI1, 2, 2, 2);
           EXPECT_EQ(*static_cast<uint8_t*>(element(a, 0, 1)), 2);
           EXPECT_EQ(*static_cast<uint8_t*>(element(a, 1, 0)), 3);
         }},
        {"texts", 1, kTextElements, [&] { return ctx_.texts({"x", std::nullopt}); },
         [&](SAFEARRAY* a) {
           expectClientShape(a, VT_BSTR, 1, 2, 1);
           EXPECT_EQ(bstrText(static_cast<BSTR*>(a->pvData)[0]), OLESTR("x"));
           EXPECT_EQ(static_cast<BSTR*>(a->pvData)[1], nullptr);
         }},
        {"flags", 1, kFlagElements, [&] { return ctx_.bytes({0, 1, 255}); },
         [&](SAFEARRAY* a) {
           expectClientShape(a, VT_UI1, 1, 3, 1);
           // Bytes of a flag array go out as they are; 255 is not reduced to 1.
           EXPECT_EQ(static_cast<uint8_t*>(a->pvData)[2], 255);
         }},
        {"shorts", 1, kShortElements, [&] { return ctx_.shorts({-1, 7}); },
         [&](SAFEARRAY* a) {
           expectClientShape(a, VT_I2, 1, 2, 1);
           EXPECT_EQ(static_cast<SHORT*>(a->pvData)[0], -1);
         }},
        {"ints", 1, kIntElements, [&] { return ctx_.ints({INT32_MIN, 3}); },
         [&](SAFEARRAY* a) {
           expectClientShape(a, VT_I4, 1, 2, 1);
           EXPECT_EQ(static_cast<LONG*>(a->pvData)[0], INT32_MIN);
         }},
        {"doubles", 1, kDoubleElements, [&] { return ctx_.doubles({}); },
         [&](SAFEARRAY* a) { expectClientShape(a, VT_R8, 1, 0, 1); }},
    };
    for (const MethodArray& m : arrays) {
      SCOPED_TRACE(std::string(m.name) + (columnMajor ? ", column-major" : ", row-major"));
      // Made after setColumnMajor, so that matrices take the layout of this round.
      ContextArray* array = m.make();
      ASSERT_EQ(arrayToClient(call(), kArrayDescriptorTag, descriptor(m.dimensions, m.code), array),
                0);
      auto* client = static_cast<SAFEARRAY*>(array->clientArray);
      m.expect(client);
      EXPECT_EQ(releaseInternalArray(call(), kArrayDescriptorTag,
                                     descriptor(m.dimensions, m.code), array),
                0);
      EXPECT_EQ(host_.liveBlocks(), 0);
      EXPECT_EQ(SafeArrayDestroy(client), S_OK);
    }
  }
}

TEST_F(ClientConversionsTest, EmptyClientArraysHaveTheDescriptorsShapeAndNoElements) {
  for (int32_t code : {kFlagElements, kByteElements, kShortElements, kIntElements,
                       kDoubleElements, kTextElements}) {
    for (int32_t dimensions : {1, 2}) {
      SCOPED_TRACE(kindLabel(code) + " " + std::to_string(dimensions) + "D");
      SAFEARRAY* empty = kUntouchedClientArray;
      ASSERT_EQ(emptyClientArray(call(), kArrayDescriptorTag, descriptor(dimensions, code), &empty),
                0);
      // In one dimension only the first of the two zero extents is looked at.
      expectClientShape(empty, clientElementType(code), dimensions, 0, 0);
      // What the module does with it: an empty internal array of the kind.
      ContextArray* internal = nullptr;
      ASSERT_EQ(arrayFromClient(call(), empty, kArrayDescriptorTag, descriptor(dimensions, code),
                                0, &internal),
                0);
      EXPECT_EQ(internal->firstExtent, 0);
      // The second extent is 0 in both cases, for a matrix without columns as well as for an array
      // that has no second dimension.
      EXPECT_EQ(internal->secondExtent, 0);
      EXPECT_EQ(HostContext::isMatrix(internal), dimensions == 2);
      EXPECT_EQ(releaseInternalArray(call(), kArrayDescriptorTag, descriptor(dimensions, code),
                                     internal),
                0);
      EXPECT_EQ(SafeArrayDestroy(empty), S_OK);
    }
  }
}

TEST_F(ClientConversionsTest, FlagsAreAlsoTakenAsAutomationBooleans) {
  SAFEARRAY* input = SafeArrayCreateVector(VT_BOOL, 1, 5);
  // VARIANT_TRUE is -1, yet 1 and 2 are taken as true as well: whatever is not 0 becomes the byte
  // 1.
  VARIANT_BOOL values[5] = {VARIANT_TRUE, VARIANT_FALSE, 1, 2, 0};
  std::memcpy(input->pvData, values, sizeof values);
  ContextArray* internal = nullptr;
  ASSERT_EQ(arrayFromClient(call(), input, kArrayDescriptorTag, descriptor(1, kFlagElements), 0,
                            &internal),
            0);
  ASSERT_EQ(internal->firstExtent, 5);
  EXPECT_EQ(std::vector<uint8_t>(elements<uint8_t>(internal), elements<uint8_t>(internal) + 5),
            (std::vector<uint8_t>{1, 0, 1, 1, 0}));
  ASSERT_EQ(arrayToClient(call(), kArrayDescriptorTag, descriptor(1, kFlagElements), internal), 0);
  auto* output = static_cast<SAFEARRAY*>(internal->clientArray);
  expectClientShape(output, VT_UI1, 1, 5, 1);
  EXPECT_EQ(static_cast<uint8_t*>(output->pvData)[0], 1) << "flags go out as bytes";
  EXPECT_EQ(releaseInternalArray(call(), kArrayDescriptorTag, descriptor(1, kFlagElements),
                                 internal),
            0);
  EXPECT_EQ(SafeArrayDestroy(output), S_OK);
  EXPECT_EQ(SafeArrayDestroy(input), S_OK);
}

// Arrays of the wrong kind or shape ---------------------------------------------------

TEST_F(ClientConversionsTest, ClientArraysOfAnotherElementTypeOrDimensionCountAreRefused) {
  struct Refusal {
    int32_t code;
    int32_t dimensions;     // the descriptor's
    VARTYPE clientType;
    UINT clientDimensions;
    int32_t status;
  };
  // The element type is checked before the dimension count: the text matrix given one-dimensional
  // bytes is wrong in both and answers for the type. VT_DATE has the size of a double and is
  // refused all the same, so size alone does not decide. Booleans are let in for flags but not for
  // bytes.
  const Refusal refusals[] = {
      {kIntElements, 1, VT_I2, 1, kConversionWrongElementType},
      {kShortElements, 1, VT_I4, 1, kConversionWrongElementType},
      {kDoubleElements, 2, VT_R4, 2, kConversionWrongElementType},
      {kDoubleElements, 1, VT_DATE, 1, kConversionWrongElementType},
      {kTextElements, 1, VT_VARIANT, 1, kConversionWrongElementType},
      {kByteElements, 1, VT_BOOL, 1, kConversionWrongElementType},
      {kByteElements, 1, VT_I1, 1, kConversionWrongElementType},
      {kFlagElements, 1, VT_I2, 1, kConversionWrongElementType},
      {kTextElements, 2, VT_UI1, 1, kConversionWrongElementType},
      {kDoubleElements, 1, VT_R8, 2, kConversionWrongDimensions},
      {kTextElements, 2, VT_BSTR, 1, kConversionWrongDimensions},
      {kByteElements, 2, VT_UI1, 3, kConversionWrongDimensions},
      {kFlagElements, 1, VT_BOOL, 2, kConversionWrongDimensions},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(kindLabel(r.code) + " " + std::to_string(r.dimensions) + "D given vt " +
                 std::to_string(r.clientType) + " in " + std::to_string(r.clientDimensions) + "D");
    // Enough for the largest count in the table, 3; SafeArrayCreate reads as many as it is told.
    SAFEARRAYBOUND bounds[3] = {{2, 0}, {2, 0}, {2, 0}};
    SAFEARRAY* input = SafeArrayCreate(r.clientType, r.clientDimensions, bounds);
    ASSERT_NE(input, nullptr);
    // Gives the refused array something to lose; SafeArrayDestroy frees the string below.
    if (r.clientType == VT_BSTR) static_cast<BSTR*>(input->pvData)[0] = SysAllocString(OLESTR("kept"));
    ContextArray* internal = kUntouchedArray;
    EXPECT_EQ(arrayFromClient(call(), input, kArrayDescriptorTag,
                              descriptor(r.dimensions, r.code), 0, &internal),
              r.status);
    EXPECT_EQ(internal, kUntouchedArray);
    EXPECT_EQ(host_.liveBlocks(), 0);
    EXPECT_EQ(SafeArrayDestroy(input), S_OK) << "the client array is left unlocked";
  }
}

// A hand-made descriptor whose element size does not fit its type.
TEST_F(ClientConversionsTest, ClientArraysWithAnElementSizeThatDoesNotFitTheirTypeAreRefused) {
  SAFEARRAY* input = SafeArrayCreateVector(VT_I4, 0, 2);
  // The array still says VT_I4, so only the size of 2 can cause the refusal.
  input->cbElements = 2;
  ContextArray* internal = kUntouchedArray;
  EXPECT_EQ(arrayFromClient(call(), input, kArrayDescriptorTag, descriptor(1, kIntElements), 0,
                            &internal),
            kConversionWrongElementType);
  EXPECT_EQ(internal, kUntouchedArray);
  // Put back before the array is destroyed, so that the library meets the array it made.
  input->cbElements = 4;
  EXPECT_EQ(SafeArrayDestroy(input), S_OK);
}

TEST_F(ClientConversionsTest, BadDescriptorsAreRefusedByEveryArrayService) {
  struct BadDescriptor {
    const char* name;
    int32_t tag;
    std::optional<ArrayDescriptorBlock> block;
  };
  const BadDescriptor bad[] = {
      {"tag 9", 9, ArrayDescriptorBlock{1, kIntElements, 0}},
      {"tag 0", 0, ArrayDescriptorBlock{1, kIntElements, 0}},
      {"none", kArrayDescriptorTag, std::nullopt},
      {"0 dimensions", kArrayDescriptorTag, ArrayDescriptorBlock{0, kIntElements, 0}},
      {"3 dimensions", kArrayDescriptorTag, ArrayDescriptorBlock{3, kIntElements, 0}},
      {"kind 6", kArrayDescriptorTag, ArrayDescriptorBlock{1, 6, 0}},
      {"kind 1", kArrayDescriptorTag, ArrayDescriptorBlock{1, 1, 0}},
      {"kind 9", kArrayDescriptorTag, ArrayDescriptorBlock{2, 9, 0}},
  };
  SAFEARRAY* input = SafeArrayCreateVector(VT_I4, 0, 2);
  // A proper array, which makes the descriptor the only reason to refuse. It is the one live block
  // counted below.
  ContextArray* ints = ctx_.ints({1, 2});
  for (const BadDescriptor& b : bad) {
    SCOPED_TRACE(b.name);
    ArrayDescriptorBlock block = b.block.value_or(ArrayDescriptorBlock{});
    // Null passes no descriptor at all; the tag is valid in that case.
    ArrayDescriptorBlock* given = b.block ? &block : nullptr;

    SAFEARRAY* empty = kUntouchedClientArray;
    EXPECT_EQ(emptyClientArray(call(), b.tag, given, &empty), kConversionBadDescriptor);
    EXPECT_EQ(empty, kUntouchedClientArray);
    ContextArray* internal = kUntouchedArray;
    EXPECT_EQ(arrayFromClient(call(), input, b.tag, given, 0, &internal),
              kConversionBadDescriptor);
    EXPECT_EQ(internal, kUntouchedArray);
    EXPECT_EQ(arrayToClient(call(), b.tag, given, ints), kConversionBadDescriptor);
    EXPECT_EQ(ints->clientArray, nullptr);
    EXPECT_EQ(releaseInternalArray(call(), b.tag, given, ints), kConversionBadDescriptor);
    EXPECT_EQ(host_.liveBlocks(), 1) << "the array is not freed";
  }
  // Released through the fixture, since each releaseInternalArray above was refused.
  release(ints);
  EXPECT_EQ(SafeArrayDestroy(input), S_OK);
}

TEST_F(ClientConversionsTest, NoneClientArraysAreRefusedAndNoneInternalArraysAreNothing) {
  ContextArray* internal = kUntouchedArray;
  EXPECT_EQ(arrayFromClient(call(), nullptr, kArrayDescriptorTag, descriptor(1, kIntElements), 0,
                            &internal),
            kConversionNoArray);
  EXPECT_EQ(internal, kUntouchedArray);
  // Absent outputs are success and not an error, unlike an absent input.
  EXPECT_EQ(arrayToClient(call(), kArrayDescriptorTag, descriptor(1, kIntElements), nullptr), 0);
  EXPECT_EQ(test::platformLiveBlocks(), platformBlocksBefore_) << "no client array for an absent output";
  EXPECT_EQ(releaseInternalArray(call(), kArrayDescriptorTag, descriptor(2, kTextElements),
                                 nullptr),
            0);
}

// An internal array of another kind or shape than its descriptor says is the
// module's fault: recorded as a misuse, nothing converted or freed.
TEST_F(ClientConversionsTest, InternalArraysThatDoNotFitTheirDescriptorAreMisuse) {
  struct Mismatch {
    const char* name;
    int32_t dimensions;
    int32_t code;
  };
  // Against a one-dimensional text array the first entry is wrong in kind only, the second in
  // shape only, the third in both.
  const Mismatch mismatches[] = {
      {"as ints", 1, kIntElements},
      {"as a text matrix", 2, kTextElements},
      {"as a short matrix", 2, kShortElements},
  };
  ContextArray* texts = ctx_.texts({"a"});
  for (const Mismatch& m : mismatches) {
    SCOPED_TRACE(m.name);
    EXPECT_EQ(arrayToClient(call(), kArrayDescriptorTag, descriptor(m.dimensions, m.code), texts),
              kHostServiceMisuse);
    EXPECT_EQ(texts->clientArray, nullptr);
    EXPECT_EQ(releaseInternalArray(call(), kArrayDescriptorTag,
                                   descriptor(m.dimensions, m.code), texts),
              kHostServiceMisuse);
    EXPECT_EQ(host_.liveBlocks(), 2) << "the array and its text stay";
    // One record from each of the two refused calls; clearing them lets the next round count from
    // 0.
    EXPECT_EQ(host_.serviceMisuse().size(), 2u);
    host_.clearServiceMisuse();
  }
  // Zeroed memory that no call service handed out; it must be recognised without being treated as
  // an array.
  int32_t notAnArray[8] = {};
  auto* stranger = reinterpret_cast<ContextArray*>(notAnArray);
  EXPECT_EQ(arrayToClient(call(), kArrayDescriptorTag, descriptor(1, kTextElements), stranger),
            kHostServiceMisuse);
  EXPECT_EQ(host_.serviceMisuse().size(), 1u);
  host_.clearServiceMisuse();
  release(texts);
}

// Texts ---------------------------------------------------------------------------------

TEST_F(ClientConversionsTest, ClientTextsNarrowToLatin1) {
  struct Narrowing {
    OleText client;
    std::string internal;
  };
  const Narrowing cases[] = {
      {OLESTR("abc"), "abc"},
      {OLESTR(""), ""},
      {OLESTR("caf\u00e9"), "caf\xe9"},
      {OLESTR("\u0001\u007f\u0080\u00ff"), "\x01\x7f\x80\xff"},
      {OLESTR("\u20ac5"), "?5"},
      {OLESTR("\u0100\u00ff"), "?\xff"},
      {OLESTR("\U0001F600!"), "?" "?!"},
      {OleText(OLESTR("a\0b"), 3), "a"},
  };
  for (const Narrowing& n : cases) {
    SCOPED_TRACE(n.internal);
    // Passes the length explicitly; SysAllocString would stop at the zero unit and the last case
    // would not test it.
    BSTR client = SysAllocStringLen(n.client.data(), static_cast<UINT>(n.client.size()));
    char* text = kUntouchedText;
    ASSERT_EQ(textFromClient(call(), client, &text), 0);
    // Fatal, so that an address outside the pool is not read as a text.
    ASSERT_NE(host_.poolHolding(text), nullptr) << "a text of the call's pool";
    EXPECT_EQ(std::string(text), n.internal);
    EXPECT_EQ(context::freeText(call(), text), 0);
    SysFreeString(client);
  }
  char* text = kUntouchedText;
  ASSERT_EQ(textFromClient(call(), nullptr, &text), 0);
  EXPECT_STREQ(text, "") << "a none BSTR is the empty text";
  EXPECT_EQ(context::freeText(call(), text), 0);
  EXPECT_EQ(host_.liveBlocks(), 0);
}

TEST_F(ClientConversionsTest, InternalTextsWidenFromLatin1) {
  struct Widening {
    std::string internal;
    OleText client;
  };
  // Bytes from 0x80 on must not be sign-extended: 0xE9 becomes U+00E9 and not U+FFE9.
  const Widening cases[] = {
      {"abc", OLESTR("abc")},
      {"", OLESTR("")},
      {"caf\xe9", OLESTR("caf\u00e9")},
      {"\x01\x7f\x80\xff", OLESTR("\u0001\u007f\u0080\u00ff")},
  };
  for (const Widening& w : cases) {
    SCOPED_TRACE(w.internal);
    BSTR client = kUntouchedBstr;
    ASSERT_EQ(textToClient(call(), w.internal.c_str(), &client), 0);
    ASSERT_NE(client, nullptr) << "an empty text is an empty BSTR, not none";
    EXPECT_EQ(bstrText(client), w.client);
    SysFreeString(client);
  }
  BSTR client = kUntouchedBstr;
  // The two directions differ: a null BSTR is the empty text, a null internal text is refused and
  // the output left alone.
  EXPECT_EQ(textToClient(call(), nullptr, &client), kConversionNoText);
  EXPECT_EQ(client, kUntouchedBstr);
}

TEST_F(ClientConversionsTest, Latin1LettersRoundTripAndOthersComeBackAsQuestionMarks) {
  BSTR original = SysAllocString(OLESTR("\u00e9t\u00e9 \u20ac"));
  char* text = nullptr;
  ASSERT_EQ(textFromClient(call(), original, &text), 0);
  BSTR back = nullptr;
  ASSERT_EQ(textToClient(call(), text, &back), 0);
  EXPECT_EQ(bstrText(back), OLESTR("\u00e9t\u00e9 ?"));
  SysFreeString(back);
  SysFreeString(original);
  release(text);
}

TEST_F(ClientConversionsTest, TextsWithoutStorageAnswerNoStorageAndStoreNothing) {
  BSTR client = SysAllocString(OLESTR("abc"));
  host_.allocationPlan().failNth(1);
  char* text = kUntouchedText;
  EXPECT_EQ(textFromClient(call(), client, &text), kResultNoStorage);
  EXPECT_EQ(text, kUntouchedText);
  host_.allocationPlan().clear();
  SysFreeString(client);

  if (!test::platformHasProbes()) {
    GTEST_SKIP() << "the system's automation runtime fails no allocation on request";
  }
  int32_t status = 0;
  int64_t failures = runPlatformSweep(
      [] {},
      [&] {
        // Set back for each attempt, because check and dispose tell by this address whether a
        // string was stored.
        client = kUntouchedBstr;
        status = textToClient(call(), "abc", &client);
      },
      [&](LONG before) {
        EXPECT_EQ(status, kResultNoStorage);
        EXPECT_EQ(client, kUntouchedBstr);
        EXPECT_EQ(test::platformLiveBlocks(), before);
      },
      [&] {
        if (client != kUntouchedBstr) SysFreeString(client);
      });
  // A text takes exactly one allocation, the string itself.
  EXPECT_EQ(failures, 1);
}

// Dates ---------------------------------------------------------------------------------

TEST_F(ClientConversionsTest, DatesCountDaysFrom1899) {
  struct DateCase {
    double seconds;
    DATE date;
  };
  // The seconds count from the start of 1960, which is day 21916 of the automation calendar, so
  // the date is seconds / 86400 + 21916. For 1262304000 that is 14610 + 21916 = 36526.
  const DateCase cases[] = {
      {0, 21916.0},                      // 1960-01-01
      {86400, 21917.0},                  // 1960-01-02
      {43200, 21916.5},                  // noon
      {-21916.0 * 86400, 0.0},           // 1899-12-30
      {1262304000, 36526.0},             // 2000-01-01
      {-86400 * 21917.0 - 21600, -1.25}, // 1899-12-28 18:00, as automation counts it
  };
  for (const DateCase& d : cases) {
    DATE date = -99;
    EXPECT_EQ(dateToClient(call(), d.seconds, &date), 0);
    EXPECT_DOUBLE_EQ(date, d.date) << d.seconds << " seconds";
  }
}

// Failure sweeps ----------------------------------------------------------------------

std::vector<ShapeCase> sweepCases() {
  // One array of 5 and one 2 by 3 matrix for each of six kinds. The matrix is column-major and
  // starts at 1; both hold absent, empty and ordinary texts.
  std::vector<ShapeCase> cases;
  for (int32_t code : {kFlagElements, kByteElements, kShortElements, kIntElements,
                       kDoubleElements, kTextElements}) {
    cases.push_back({code, 1, 5, 1, 0, false});
    cases.push_back({code, 2, 2, 3, 1, true});
  }
  return cases;
}

// Fails the allocations of a conversion one after the other. The context's pool and the automation
// library are failed by separate sweeps, since a conversion should allocate from just one of them.
class ArrayFailureSweepTest : public ClientConversionsTest,
                              public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(ArrayFailureSweepTest, ArrayFromClientWithoutPoolStorageStoresNothingAndLeavesNothing) {
  const ShapeCase& c = GetParam();
  ctx_.setColumnMajor(c.columnMajor);
  SAFEARRAY* input = clientArray(c.code, c.dimensions, c.rows, c.columns, c.lowerBound);
  ContextArray* internal = kUntouchedArray;
  int32_t status = 0;
  test::AllocationSweep sweep;
  sweep.act = [&] {
    // Without this reset the address from an earlier attempt could pass for a new result.
    internal = kUntouchedArray;
    status = arrayFromClient(call(), input, kArrayDescriptorTag, descriptor(c.dimensions, c.code),
                             0, &internal);
  };
  sweep.check = [&](const test::AllocationAttempt& attempt) {
    SCOPED_TRACE("allocation " + std::to_string(attempt.failedAllocation));
    EXPECT_EQ(status, kResultNoStorage);
    EXPECT_EQ(internal, kUntouchedArray);
    EXPECT_EQ(host_.liveBlocks(), attempt.liveBlocksBefore);
  };
  sweep.dispose = [&] {
    // Only the run in which nothing failed has an array to check and release.
    if (internal != kUntouchedArray) {
      EXPECT_EQ(status, 0);
      expectInternal(c.code, internal, 0, 0);
      releaseInternalArray(call(), kArrayDescriptorTag, descriptor(c.dimensions, c.code),
                           internal);
    }
  };
  int32_t count = c.rows * c.columns;
  // One allocation for the array and one for each present text. Both shapes have 4 present texts,
  // so text arrays expect 5 and the other kinds 1.
  int64_t expected = 1 + (c.code == kTextElements ? presentTexts(count) : 0);
  EXPECT_EQ(test::runAllocationSweep(host_, sweep), expected)
      << "the array, then each present text";

  // The automation library is only read.
  int64_t platformFailures = runPlatformSweep([] {}, sweep.act, [](LONG) {}, sweep.dispose);
  // The first attempt already runs through without reaching a planned failure, which makes the
  // count 0.
  EXPECT_EQ(platformFailures, 0);
  EXPECT_EQ(SafeArrayDestroy(input), S_OK);
}

TEST_P(ArrayFailureSweepTest, ArrayToClientWithoutPlatformStorageStoresNothingAndLeavesNothing) {
  if (!test::platformHasProbes()) {
    GTEST_SKIP() << "the system's automation runtime fails no allocation on request";
  }
  const ShapeCase& c = GetParam();
  ctx_.setColumnMajor(c.columnMajor);
  ContextArray* internal = nullptr;
  int32_t status = 0;
  auto arrange = [&] {
    SAFEARRAY* input = clientArray(c.code, c.dimensions, c.rows, c.columns, c.lowerBound);
    ASSERT_EQ(arrayFromClient(call(), input, kArrayDescriptorTag,
                              descriptor(c.dimensions, c.code), 0, &internal),
              0);
    // Destroyed before the sweep counts live blocks, so only what arrayToClient makes can change
    // the number.
    SafeArrayDestroy(input);
  };
  auto act = [&] {
    status = arrayToClient(call(), kArrayDescriptorTag, descriptor(c.dimensions, c.code),
                           internal);
  };
  auto dispose = [&] {
    // First, because the pointer to the client array is kept inside the internal array that the
    // next line releases.
    SafeArrayDestroy(static_cast<SAFEARRAY*>(internal->clientArray));
    releaseInternalArray(call(), kArrayDescriptorTag, descriptor(c.dimensions, c.code), internal);
    internal = nullptr;
  };
  int64_t failures = runPlatformSweep(
      arrange, act,
      [&](LONG before) {
        EXPECT_EQ(status, kResultNoStorage);
        EXPECT_EQ(internal->clientArray, nullptr);
        EXPECT_EQ(test::platformLiveBlocks(), before);
      },
      dispose);
  int32_t count = c.rows * c.columns;
  // Text arrays expect 2 + 4 = 6 failures, the other kinds 2.
  int64_t expected = 2 + (c.code == kTextElements ? presentTexts(count) : 0);
  EXPECT_EQ(failures, expected) << "descriptor, data, then each present text";

  // The call's pool is only read.
  test::AllocationSweep sweep{arrange, act, {}, dispose};
  // No check is given, since with 0 failing allocations there is no failed attempt to look at.
  EXPECT_EQ(test::runAllocationSweep(host_, sweep), 0);
  EXPECT_EQ(host_.liveBlocks(), 0);
}

TEST_P(ArrayFailureSweepTest, EmptyClientArrayWithoutPlatformStorageStoresNothing) {
  if (!test::platformHasProbes()) {
    GTEST_SKIP() << "the system's automation runtime fails no allocation on request";
  }
  const ShapeCase& c = GetParam();
  SAFEARRAY* empty = kUntouchedClientArray;
  int32_t status = 0;
  int64_t failures = runPlatformSweep(
      [] {},
      [&] {
        empty = kUntouchedClientArray;
        status = emptyClientArray(call(), kArrayDescriptorTag, descriptor(c.dimensions, c.code),
                                  &empty);
      },
      [&](LONG before) {
        EXPECT_EQ(status, kResultNoStorage);
        EXPECT_EQ(empty, kUntouchedClientArray);
        EXPECT_EQ(test::platformLiveBlocks(), before);
      },
      [&] {
        // A failed attempt leaves the marker address, which must not reach SafeArrayDestroy.
        if (empty != kUntouchedClientArray) SafeArrayDestroy(empty);
      });
  // The data block is allocated even though the array has no elements.
  EXPECT_EQ(failures, 2) << "descriptor and data";
}

INSTANTIATE_TEST_SUITE_P(EveryKindAndShape, ArrayFailureSweepTest,
                         ::testing::ValuesIn(sweepCases()), shapeLabel);

}  // namespace
}  // namespace qor::host
