// Safe arrays: creation, bounds and dimension order, element storage order,
// locks, destruction, copies and element ownership (platform/safe_array.cc,
// safe_array_elements.cc, safe_array_layout.cc).
#include <cstring>
#include <vector>

#include "tests/platform/platform_test_support.h"

namespace qor::test {
namespace {

// The descriptor's bounds as stored (rgsabound is declared with one).
const SAFEARRAYBOUND* storedBounds(const SAFEARRAY* psa) { return psa->rgsabound; }

// Element (indices) as an offset in elements from the start of the data.
ptrdiff_t cellOf(SAFEARRAY* psa, std::vector<LONG> indices) {
  void* address = nullptr;
  EXPECT_EQ(SafeArrayPtrOfIndex(psa, indices.data(), &address), S_OK);
  // Turns a byte distance into an element count. The cast keeps the division signed, so an address
  // before the data would give a negative offset and not a huge one.
  return (static_cast<unsigned char*>(address) - static_cast<unsigned char*>(psa->pvData)) /
         static_cast<ptrdiff_t>(psa->cbElements);
}

bool allZero(const void* data, size_t size) {
  auto* bytes = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

using SafeArrayTest = PlatformTest;

// What a fresh vector of one type must report. The features are compared as a whole value, so a
// surplus flag fails just as a missing one does.
struct ElementCase {
  VARTYPE vt;
  ULONG size;
  USHORT features;
};

TEST_F(SafeArrayTest, EachElementTypeGetsWindowsElementSizeFeaturesAndType) {
  // A VARIANT takes 16 bytes with 4-byte pointers and 24 with 8-byte pointers; strings and
  // interfaces take one pointer. The two interface types carry FADF_HAVEIID in place of
  // FADF_HAVEVARTYPE.
  const ElementCase cases[] = {
      {VT_UI1, 1, FADF_HAVEVARTYPE},
      {VT_I1, 1, FADF_HAVEVARTYPE},
      {VT_I2, 2, FADF_HAVEVARTYPE},
      {VT_UI2, 2, FADF_HAVEVARTYPE},
      {VT_BOOL, 2, FADF_HAVEVARTYPE},
      {VT_I4, 4, FADF_HAVEVARTYPE},
      {VT_UI4, 4, FADF_HAVEVARTYPE},
      {VT_INT, 4, FADF_HAVEVARTYPE},
      {VT_R4, 4, FADF_HAVEVARTYPE},
      {VT_ERROR, 4, FADF_HAVEVARTYPE},
      {VT_R8, 8, FADF_HAVEVARTYPE},
      {VT_DATE, 8, FADF_HAVEVARTYPE},
      {VT_CY, 8, FADF_HAVEVARTYPE},
      {VT_BSTR, sizeof(void*), FADF_HAVEVARTYPE | FADF_BSTR},
      {VT_VARIANT, sizeof(void*) == 4 ? 16u : 24u, FADF_HAVEVARTYPE | FADF_VARIANT},
      {VT_UNKNOWN, sizeof(void*), FADF_HAVEIID | FADF_UNKNOWN},
      {VT_DISPATCH, sizeof(void*), FADF_HAVEIID | FADF_DISPATCH},
  };
  for (const ElementCase& c : cases) {
    SAFEARRAY* psa = SafeArrayCreateVector(c.vt, 0, 3);
    ASSERT_NE(psa, nullptr) << c.vt;
    EXPECT_EQ(SafeArrayGetElemsize(psa), c.size) << c.vt;
    EXPECT_EQ(psa->fFeatures, c.features) << c.vt;
    VARTYPE vt = VT_EMPTY;
    // For VT_UNKNOWN and VT_DISPATCH there is no FADF_HAVEVARTYPE flag, yet the type must still be
    // reported.
    EXPECT_EQ(SafeArrayGetVartype(psa, &vt), S_OK) << c.vt;
    EXPECT_EQ(vt, c.vt);
    EXPECT_EQ(psa->cLocks, 0u);
    ASSERT_NE(psa->pvData, nullptr);
    // Zeroed data matters beyond tidiness: it makes null strings, null interfaces and VT_EMPTY
    // variants, so an array can be destroyed without having been filled.
    EXPECT_TRUE(allZero(psa->pvData, 3 * c.size)) << c.vt;
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
  }
}

TEST_F(SafeArrayTest, RefusesTypesAndShapesItCannotHold) {
  // A valid shape of four elements from 0, so a refusal in the loop can come only from the type.
  SAFEARRAYBOUND bound{4, 0};
  for (VARTYPE vt : {VARTYPE{VT_EMPTY}, VARTYPE{VT_NULL}, VARTYPE{VT_RECORD}, VARTYPE{VT_VOID},
                     VARTYPE{VT_BSTR | VT_BYREF}, VARTYPE{VT_I4 | VT_ARRAY}, VARTYPE{0x0FFF}}) {
    EXPECT_EQ(SafeArrayCreate(vt, 1, &bound), nullptr) << vt;
  }
  EXPECT_EQ(SafeArrayCreate(VT_I4, 0, &bound), nullptr) << "no dimensions";
  EXPECT_EQ(SafeArrayCreate(VT_I4, 1, nullptr), nullptr) << "no bounds";
}

TEST_F(SafeArrayTest, OneDimensionKeepsItsLowerBoundAndElementOrder) {
  // Five elements from -2, so the upper bound is -2 + 5 - 1 = 2.
  SAFEARRAY* psa = SafeArrayCreateVector(VT_I4, -2, 5);
  ASSERT_NE(psa, nullptr);
  EXPECT_EQ(SafeArrayGetDim(psa), 1u);
  LONG lower = 0, upper = 0;
  EXPECT_EQ(SafeArrayGetLBound(psa, 1, &lower), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(psa, 1, &upper), S_OK);
  EXPECT_EQ(lower, -2);
  EXPECT_EQ(upper, 2);
  for (LONG i = -2; i <= 2; ++i) {
    // Values run from 98 at index -2 to 102 at index 2. The lower bound maps to offset 0, so
    // data[k] must be 98 + k.
    LONG value = 100 + i;
    ASSERT_EQ(SafeArrayPutElement(psa, &i, &value), S_OK);
  }
  const auto* data = static_cast<const LONG*>(psa->pvData);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(data[k], 98 + k);
  // Index 1 is offset 1 - (-2) = 3, which holds 101.
  LONG index = 1;
  LONG read = 0;
  EXPECT_EQ(SafeArrayGetElement(psa, &index, &read), S_OK);
  EXPECT_EQ(read, 101);
  // The nearest indexes beyond either end, which all three access calls must refuse.
  for (LONG outside : {-3, 3}) {
    void* address = nullptr;
    EXPECT_EQ(SafeArrayGetElement(psa, &outside, &read), DISP_E_BADINDEX) << outside;
    EXPECT_EQ(SafeArrayPutElement(psa, &outside, &read), DISP_E_BADINDEX) << outside;
    EXPECT_EQ(SafeArrayPtrOfIndex(psa, &outside, &address), DISP_E_BADINDEX) << outside;
  }
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

// Created with bounds {rows, columns}: 3 rows from 1, 4 columns from 10.
class TwoDimensionTest : public SafeArrayTest {
 protected:
  void SetUp() override {
    SafeArrayTest::SetUp();
    // A bound is the element count followed by the lower bound, so {3, 1} means rows 1 to 3 and
    // {4, 10} means columns 10 to 13.
    SAFEARRAYBOUND bounds[2] = {{3, 1}, {4, 10}};
    psa_ = SafeArrayCreate(VT_I4, 2, bounds);
    // A failure here skips the test body but not TearDown, where destroying a null array still
    // answers S_OK.
    ASSERT_NE(psa_, nullptr);
  }
  void TearDown() override {
    // Comes before the base teardown, which counts blocks. A test must leave the array unlocked,
    // or this call is refused.
    EXPECT_EQ(SafeArrayDestroy(psa_), S_OK);
    SafeArrayTest::TearDown();
  }

  SAFEARRAY* psa_ = nullptr;
};

TEST_F(TwoDimensionTest, StoresTheBoundsRightmostDimensionFirst) {
  // The descriptor holds the bounds in the reverse of the order given to SafeArrayCreate. Code
  // that reads rgsabound directly finds dimension d of n at position n - d: rows, dimension 1 of
  // 2, are at [1].
  EXPECT_EQ(psa_->cDims, 2);
  EXPECT_EQ(storedBounds(psa_)[0].cElements, 4u) << "columns first";
  EXPECT_EQ(storedBounds(psa_)[0].lLbound, 10);
  EXPECT_EQ(storedBounds(psa_)[1].cElements, 3u) << "rows last";
  EXPECT_EQ(storedBounds(psa_)[1].lLbound, 1);
}

TEST_F(TwoDimensionTest, NumbersDimensionsFromTheLeftStartingAtOne) {
  struct Case {
    UINT nDim;
    LONG lower;
    LONG upper;
  };
  // The calls count dimensions in creation order, unlike the stored bounds. The upper bounds are
  // inclusive: 1 + 3 - 1 = 3 for the rows and 10 + 4 - 1 = 13 for the columns.
  for (Case c : {Case{1, 1, 3}, Case{2, 10, 13}}) {
    LONG lower = 0, upper = 0;
    EXPECT_EQ(SafeArrayGetLBound(psa_, c.nDim, &lower), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(psa_, c.nDim, &upper), S_OK);
    EXPECT_EQ(lower, c.lower) << c.nDim;
    EXPECT_EQ(upper, c.upper) << c.nDim;
  }
  LONG bound = 0;
  // Dimension numbers start at 1, so 0 is as invalid as one past the last.
  for (UINT nDim : {0u, 3u}) {
    EXPECT_EQ(SafeArrayGetLBound(psa_, nDim, &bound), DISP_E_BADINDEX) << nDim;
    EXPECT_EQ(SafeArrayGetUBound(psa_, nDim, &bound), DISP_E_BADINDEX) << nDim;
  }
}

TEST_F(TwoDimensionTest, TakesIndexesRowFirstAndVariesTheRowFastest) {
  for (LONG row = 1; row <= 3; ++row) {
    for (LONG column = 10; column <= 13; ++column) {
      LONG indices[2] = {row, column};
      // Packs both indexes into the value, so 211 read from memory is plainly row 2, column 11.
      LONG value = row * 100 + column;
      ASSERT_EQ(SafeArrayPutElement(psa_, indices, &value), S_OK);
    }
  }
  // Column-major: (row, column) sits at (row - 1) + (column - 10) * 3.
  const auto* data = static_cast<const LONG*>(psa_->pvData);
  const LONG expected[12] = {110, 210, 310, 111, 211, 311, 112, 212, 312, 113, 213, 313};
  for (int k = 0; k < 12; ++k) EXPECT_EQ(data[k], expected[k]) << k;
  EXPECT_EQ(cellOf(psa_, {1, 10}), 0);
  EXPECT_EQ(cellOf(psa_, {2, 10}), 1) << "the next row is the next element";
  EXPECT_EQ(cellOf(psa_, {1, 11}), 3) << "the next column is a whole column further";
  EXPECT_EQ(cellOf(psa_, {3, 13}), 11);
  // Row 3, column 12 is offset (3 - 1) + (12 - 10) * 3 = 8, where the expected table has 312.
  LONG indices[2] = {3, 12};
  LONG read = 0;
  EXPECT_EQ(SafeArrayGetElement(psa_, indices, &read), S_OK);
  EXPECT_EQ(read, 312);
}

TEST_F(TwoDimensionTest, ChecksEveryIndexAgainstItsOwnDimension) {
  // A check of the final offset alone would not do: {4, 10} works out as offset 3, which lies
  // inside the data but is the cell of row 1, column 11. Each index therefore has to be held
  // against its own bounds.
  const LONG outside[][2] = {{0, 10}, {4, 10}, {1, 9}, {1, 14}, {10, 1} /* swapped */};
  for (const auto& pair : outside) {
    LONG indices[2] = {pair[0], pair[1]};
    LONG value = 0;
    void* address = nullptr;
    EXPECT_EQ(SafeArrayPutElement(psa_, indices, &value), DISP_E_BADINDEX) << pair[0] << "," << pair[1];
    EXPECT_EQ(SafeArrayGetElement(psa_, indices, &value), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayPtrOfIndex(psa_, indices, &address), DISP_E_BADINDEX);
  }
}

TEST_F(SafeArrayTest, ThreeDimensionsMultiplyTheStridesFromTheLeft) {
  // The strides are 1, 2 and 2 * 3 = 6, so {1, 2, 3} lies at 1 + 2 * 2 + 3 * 6 = 23, the last of
  // 24 elements.
  SAFEARRAYBOUND bounds[3] = {{2, 0}, {3, 0}, {4, 0}};
  SAFEARRAY* psa = SafeArrayCreate(VT_UI1, 3, bounds);
  ASSERT_NE(psa, nullptr);
  // The stored bounds are reversed here too: the rightmost count, 4, comes first and the leftmost,
  // 2, last.
  EXPECT_EQ(storedBounds(psa)[0].cElements, 4u);
  EXPECT_EQ(storedBounds(psa)[2].cElements, 2u);
  EXPECT_EQ(cellOf(psa, {1, 0, 0}), 1);
  EXPECT_EQ(cellOf(psa, {0, 1, 0}), 2);
  EXPECT_EQ(cellOf(psa, {0, 0, 1}), 6);
  EXPECT_EQ(cellOf(psa, {1, 2, 3}), 1 + 4 + 18);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST_F(SafeArrayTest, AnEmptyDimensionHasNoElements) {
  // A count of 0 is a valid shape. The upper bound then falls one below the lower: 5 + 0 - 1 = 4.
  SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 5, 0);
  ASSERT_NE(psa, nullptr);
  LONG lower = 0, upper = 0;
  EXPECT_EQ(SafeArrayGetLBound(psa, 1, &lower), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(psa, 1, &upper), S_OK);
  EXPECT_EQ(lower, 5);
  EXPECT_EQ(upper, 4);
  // Even the lower bound itself is out of range when there are no elements.
  LONG index = 5;
  BSTR element = nullptr;
  EXPECT_EQ(SafeArrayGetElement(psa, &index, &element), DISP_E_BADINDEX);
  void* data = nullptr;
  // An empty array can still be locked and unlocked, so callers need no special case before asking
  // for its data.
  EXPECT_EQ(SafeArrayAccessData(psa, &data), S_OK);
  EXPECT_EQ(SafeArrayUnaccessData(psa), S_OK);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST_F(SafeArrayTest, RefusesSizesBeyond32BitsInsteadOfWrappingAround) {
  struct Case {
    const char* name;
    VARTYPE vt;
    std::vector<SAFEARRAYBOUND> bounds;
  };
  // Sizes chosen so that careless arithmetic would look harmless. 0x10000 * 0x10000 elements wrap
  // to 0 in 32 bits, 0x20000000 * 8 bytes does the same, and four factors of 0x10000 wrap to 0
  // even in 64 bits. A wrapped size would give a small block behind huge bounds.
  const Case cases[] = {
      {"2^34 bytes of VT_I4", VT_I4, {{0x10000, 0}, {0x10000, 0}}},
      {"2^32 bytes of VT_R8", VT_R8, {{0x20000000, 0}}},
      {"2^28 variants", VT_VARIANT, {{0x10000000, 0}}},
      {"2^96 bytes", VT_UI1, {{0xFFFFFFFF, 0}, {0xFFFFFFFF, 0}, {0xFFFFFFFF, 0}}},
      {"2^64 elements", VT_UI1, {{0x10000, 0}, {0x10000, 0}, {0x10000, 0}, {0x10000, 0}}},
  };
  for (const Case& c : cases) {
    std::vector<SAFEARRAYBOUND> bounds = c.bounds;
    EXPECT_EQ(SafeArrayCreate(c.vt, static_cast<UINT>(bounds.size()), bounds.data()), nullptr) << c.name;
    // The refusal must not leave a descriptor behind.
    EXPECT_EQ(qorPlatformLiveBlocks(), blocksAtStart_) << c.name;
    SAFEARRAY* psa = nullptr;
    // Takes the same sizes along the two-step route. The descriptor alone is fine, since its size
    // depends on the number of dimensions; the refusal has to come from SafeArrayAllocData.
    ASSERT_EQ(SafeArrayAllocDescriptorEx(c.vt, static_cast<UINT>(bounds.size()), &psa), S_OK);
    // Written straight into the descriptor without reversing, which does not matter here because
    // the product is the same in either order.
    for (size_t d = 0; d < bounds.size(); ++d) psa->rgsabound[d] = bounds[d];
    EXPECT_EQ(SafeArrayAllocData(psa), E_OUTOFMEMORY) << c.name;
    EXPECT_EQ(psa->pvData, nullptr);
    EXPECT_EQ(SafeArrayDestroyDescriptor(psa), S_OK);
  }
  // 0x80000000 elements of 2 bytes make 2^32 bytes, which would wrap to 0.
  EXPECT_EQ(SafeArrayCreateVector(VT_I2, 0, 0x80000000u), nullptr);
}

TEST_F(SafeArrayTest, ALockedArrayCannotBeDestroyed) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, 2);
  LONG index = 1;
  // The temporary string lives until the end of this statement; the array keeps a copy of its own.
  ASSERT_EQ(SafeArrayPutElement(psa, &index, ScopedBstr(u"kept").get()), S_OK);
  EXPECT_EQ(SafeArrayLock(psa), S_OK);
  // Locks nest: each one is counted and needs its own unlock.
  EXPECT_EQ(SafeArrayLock(psa), S_OK);
  EXPECT_EQ(psa->cLocks, 2u);
  // A lock blocks all three ways of destroying, for the whole array, its data and its descriptor,
  // since a holder of the lock may be using a pointer into the data.
  EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayDestroyData(psa), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayDestroyDescriptor(psa), DISP_E_ARRAYISLOCKED);
  BSTR element = nullptr;
  EXPECT_EQ(SafeArrayGetElement(psa, &index, &element), S_OK) << "still whole";
  EXPECT_EQ(textOf(element), u"kept");
  SysFreeString(element);
  EXPECT_EQ(psa->cLocks, 2u) << "GetElement locks and unlocks";
  EXPECT_EQ(SafeArrayUnlock(psa), S_OK);
  // One of the two locks is still held, so the answer stays the same until the count reaches 0.
  EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnlock(psa), S_OK);
  // An unlock without a lock is refused; counting below 0 would make the array look locked for
  // good.
  EXPECT_EQ(SafeArrayUnlock(psa), E_UNEXPECTED) << "not locked";
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST_F(SafeArrayTest, AccessDataLocksAndGivesTheData) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_R8, 0, 4);
  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(psa, &data), S_OK);
  EXPECT_EQ(data, psa->pvData);
  EXPECT_EQ(psa->cLocks, 1u);
  // Access counts as an ordinary lock, so the pointer stays valid until the matching
  // SafeArrayUnaccessData.
  EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnaccessData(psa), S_OK);
  EXPECT_EQ(psa->cLocks, 0u);
  EXPECT_EQ(SafeArrayUnaccessData(psa), E_UNEXPECTED);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST_F(SafeArrayTest, TheLockCountStopsAt0xFFFF) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_I4, 0, 1);
  for (ULONG i = 0; i < 0xFFFF; ++i) ASSERT_EQ(SafeArrayLock(psa), S_OK) << i;
  // After 65535 locks the next is refused and the count stays where it is, so the same number of
  // unlocks still brings it back to 0.
  EXPECT_EQ(SafeArrayLock(psa), E_UNEXPECTED);
  void* data = nullptr;
  // SafeArrayAccessData takes a lock as well and so meets the same limit.
  EXPECT_EQ(SafeArrayAccessData(psa, &data), E_UNEXPECTED);
  EXPECT_EQ(psa->cLocks, 0xFFFFu);
  for (ULONG i = 0; i < 0xFFFF; ++i) ASSERT_EQ(SafeArrayUnlock(psa), S_OK);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST_F(SafeArrayTest, AnswersMissingArgumentsAsWindowsDoes) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_I4, 0, 1);
  LONG index = 0;
  LONG value = 0;
  void* data = nullptr;
  VARTYPE vt = VT_EMPTY;
  // Preset to a real array, so the nullptr check further down shows that a failed allocation
  // clears its output.
  SAFEARRAY* out = psa;
  EXPECT_EQ(SafeArrayGetDim(nullptr), 0u);
  EXPECT_EQ(SafeArrayGetElemsize(nullptr), 0u);
  EXPECT_EQ(SafeArrayGetLBound(nullptr, 1, &value), E_INVALIDARG);
  EXPECT_EQ(SafeArrayGetLBound(psa, 1, nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayGetUBound(nullptr, 1, &value), E_INVALIDARG);
  EXPECT_EQ(SafeArrayGetVartype(nullptr, &vt), E_INVALIDARG);
  EXPECT_EQ(SafeArrayGetVartype(psa, nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayLock(nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayUnlock(nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayAccessData(nullptr, &data), E_INVALIDARG);
  EXPECT_EQ(SafeArrayAccessData(psa, nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayUnaccessData(nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayPtrOfIndex(nullptr, &index, &data), E_INVALIDARG);
  EXPECT_EQ(SafeArrayPtrOfIndex(psa, nullptr, &data), E_INVALIDARG);
  EXPECT_EQ(SafeArrayPtrOfIndex(psa, &index, nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayGetElement(nullptr, &index, &value), E_INVALIDARG);
  EXPECT_EQ(SafeArrayGetElement(psa, nullptr, &value), E_INVALIDARG);
  EXPECT_EQ(SafeArrayGetElement(psa, &index, nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayPutElement(nullptr, &index, &value), E_INVALIDARG);
  EXPECT_EQ(SafeArrayPutElement(psa, &index, nullptr), E_INVALIDARG) << "a plain value needs its address";
  EXPECT_EQ(SafeArrayAllocDescriptor(1, nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayAllocDescriptor(0, &out), E_INVALIDARG);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(SafeArrayAllocDescriptorEx(VT_RECORD, 1, &out), E_INVALIDARG);
  EXPECT_EQ(SafeArrayAllocData(nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayDestroyData(nullptr), E_INVALIDARG);
  // Destroying nothing is a success, for the descriptor alone and for the whole array. The dispose
  // steps of the sweeps in this file depend on that after a failed attempt.
  EXPECT_EQ(SafeArrayDestroyDescriptor(nullptr), S_OK);
  EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
  EXPECT_EQ(SafeArrayCopy(psa, nullptr), E_INVALIDARG);
  // Set again to a non-null value, because copying a null array must succeed and store nullptr.
  out = psa;
  EXPECT_EQ(SafeArrayCopy(nullptr, &out), S_OK);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST_F(SafeArrayTest, ReadsTheElementTypeFromTheFeaturesWithoutAStoredOne) {
  struct Case {
    USHORT features;
    HRESULT result;
    VARTYPE vt;
  };
  // The record, dispatch and unknown flags are enough to name the type without a stored one.
  // FADF_BSTR is not: the call fails and leaves vt as it was.
  const Case cases[] = {
      {FADF_RECORD, S_OK, VT_RECORD},
      {FADF_DISPATCH, S_OK, VT_DISPATCH},
      {FADF_UNKNOWN, S_OK, VT_UNKNOWN},
      {FADF_DISPATCH | FADF_HAVEIID, S_OK, VT_DISPATCH},
      {FADF_BSTR, E_INVALIDARG, VT_EMPTY},
      {0, E_INVALIDARG, VT_EMPTY},
  };
  for (const Case& c : cases) {
    SAFEARRAY* psa = nullptr;
    // This call takes no element type, so the features start at 0 and the test can set exactly the
    // flags it wants to examine.
    ASSERT_EQ(SafeArrayAllocDescriptor(1, &psa), S_OK);
    EXPECT_EQ(psa->fFeatures, 0);
    EXPECT_EQ(psa->pvData, nullptr);
    psa->fFeatures = c.features;
    VARTYPE vt = VT_EMPTY;
    EXPECT_EQ(SafeArrayGetVartype(psa, &vt), c.result) << c.features;
    EXPECT_EQ(vt, c.vt) << c.features;
    EXPECT_EQ(SafeArrayDestroyDescriptor(psa), S_OK);
  }
}

TEST_F(SafeArrayTest, DescriptorAndDataCanBeMadeSeparately) {
  SAFEARRAY* psa = nullptr;
  // Given a type, the descriptor already has the element size and the stored type; what is missing
  // before data can be allocated is the bounds.
  ASSERT_EQ(SafeArrayAllocDescriptorEx(VT_R8, 2, &psa), S_OK);
  EXPECT_EQ(psa->cbElements, 8u);
  EXPECT_EQ(psa->pvData, nullptr);
  VARTYPE vt = VT_EMPTY;
  EXPECT_EQ(SafeArrayGetVartype(psa, &vt), S_OK);
  EXPECT_EQ(vt, VT_R8);
  psa->rgsabound[0] = {2, 0};
  psa->rgsabound[1] = {3, 0};
  ASSERT_EQ(SafeArrayAllocData(psa), S_OK);
  // 2 * 3 elements of 8 bytes each.
  EXPECT_TRUE(allZero(psa->pvData, 48));
  EXPECT_EQ(SafeArrayDestroyData(psa), S_OK);
  // Cleared when the data goes, which is why the second SafeArrayDestroyData finds nothing to free
  // and succeeds.
  EXPECT_EQ(psa->pvData, nullptr);
  EXPECT_EQ(SafeArrayDestroyData(psa), S_OK) << "no data left";
  EXPECT_EQ(SafeArrayDestroyDescriptor(psa), S_OK);
}

TEST_F(SafeArrayTest, StringElementsAreCopiedInAndOut) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 1, 2);
  BSTR mine = SysAllocString(u"mine");
  LONG index = 1;
  ASSERT_EQ(SafeArrayPutElement(psa, &index, mine), S_OK);
  // Points into the array's data. The lower bound is 1, so index 1 is cells[0]. Later puts replace
  // the strings but leave the data block in place, so the pointer stays good.
  BSTR* cells = static_cast<BSTR*>(psa->pvData);
  EXPECT_NE(cells[0], mine) << "the array keeps its own copy";
  EXPECT_EQ(textOf(cells[0]), u"mine");
  // The caller still owns the string it put in and frees it; the array is not affected because it
  // holds a copy.
  SysFreeString(mine);
  // Replacing an element frees the array's former copy. A copy left behind would show in the
  // fixture's block count.
  ASSERT_EQ(SafeArrayPutElement(psa, &index, ScopedBstr(u"replaced").get()), S_OK);
  EXPECT_EQ(textOf(cells[0]), u"replaced");
  BSTR out = nullptr;
  ASSERT_EQ(SafeArrayGetElement(psa, &index, &out), S_OK);
  EXPECT_NE(out, cells[0]) << "the caller gets its own copy";
  EXPECT_EQ(textOf(out), u"replaced");
  SysFreeString(out);
  index = 2;
  // For strings the value argument is the BSTR itself and not its address, so null means a none
  // string here, while for VT_I4 it is an error.
  ASSERT_EQ(SafeArrayPutElement(psa, &index, nullptr), S_OK) << "a none string is a value";
  ASSERT_EQ(SafeArrayGetElement(psa, &index, &out), S_OK);
  // out still held the pointer freed above, so nullptr must have been written by the call.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST_F(SafeArrayTest, StringCopiesKeepEmbeddedNulsAndOddLengths) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, 1);
  // Three bytes are one and a half characters, with a zero byte in the middle. A copy made by
  // character count would lose the last byte, and one that stopped at a zero would lose more.
  BSTR bytes = SysAllocStringByteLen("a\0b", 3);
  LONG index = 0;
  ASSERT_EQ(SafeArrayPutElement(psa, &index, bytes), S_OK);
  BSTR out = nullptr;
  ASSERT_EQ(SafeArrayGetElement(psa, &index, &out), S_OK);
  EXPECT_EQ(SysStringByteLen(out), 3u);
  EXPECT_EQ(std::memcmp(out, "a\0b", 3), 0);
  SysFreeString(out);
  SysFreeString(bytes);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST_F(SafeArrayTest, VariantElementsAreCopiedAndCleared) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  VARIANT text;
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocString(u"in a variant");
  LONG index = 0;
  // Variants are passed by address and copied in depth: the element gets a string of its own, so
  // clearing text below does not touch it.
  ASSERT_EQ(SafeArrayPutElement(psa, &index, &text), S_OK);
  auto* cells = static_cast<VARIANT*>(psa->pvData);
  EXPECT_EQ(cells[0].vt, VT_BSTR);
  EXPECT_NE(cells[0].bstrVal, text.bstrVal);
  EXPECT_EQ(VariantClear(&text), S_OK);

  VARIANT out;
  // SafeArrayGetElement must treat the output as raw memory. If it cleared the old contents first,
  // it would act on a meaningless type and pointer.
  std::memset(&out, 0xA5, sizeof out);  // whatever the caller's variable held
  ASSERT_EQ(SafeArrayGetElement(psa, &index, &out), S_OK);
  EXPECT_EQ(out.vt, VT_BSTR);
  EXPECT_EQ(textOf(out.bstrVal), u"in a variant");
  EXPECT_NE(out.bstrVal, cells[0].bstrVal);
  EXPECT_EQ(VariantClear(&out), S_OK);

  VARIANT number;
  number.vt = VT_I4;
  number.lVal = 7;
  ASSERT_EQ(SafeArrayPutElement(psa, &index, &number), S_OK) << "replaces (and frees) the string";
  EXPECT_EQ(cells[0].vt, VT_I4);

  VARIANT invalid;
  // Not a valid variant type, so the copy fails. The element must still hold 7 afterwards, which
  // means the old value may be cleared only once the copy has succeeded.
  invalid.vt = 0x0FFF;
  EXPECT_EQ(SafeArrayPutElement(psa, &index, &invalid), DISP_E_BADVARTYPE);
  EXPECT_EQ(cells[0].vt, VT_I4) << "unchanged";
  EXPECT_EQ(cells[0].lVal, 7);

  // Leaves a string in the second cell, so SafeArrayDestroy has to clear the elements before
  // freeing the data.
  index = 1;
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocString(u"left for destroy");
  ASSERT_EQ(SafeArrayPutElement(psa, &index, &text), S_OK);
  EXPECT_EQ(VariantClear(&text), S_OK);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST_F(SafeArrayTest, InterfaceElementsHoldOneReferenceEach) {
  for (VARTYPE vt : {VARTYPE{VT_UNKNOWN}, VARTYPE{VT_DISPATCH}}) {
    // The objects live on the stack and do not free themselves, so their counts can still be read
    // after the array has dropped its references. Each starts at 1.
    CountedObject first;
    CountedObject second;
    SAFEARRAY* psa = SafeArrayCreateVector(vt, 0, 2);
    LONG index = 0;
    // Interface elements are passed as the pointer itself, like strings. The cast fixes which
    // interface pointer goes through the untyped argument.
    ASSERT_EQ(SafeArrayPutElement(psa, &index, static_cast<IDispatch*>(&first)), S_OK);
    EXPECT_EQ(first.references, 2);
    ASSERT_EQ(SafeArrayPutElement(psa, &index, static_cast<IDispatch*>(&second)), S_OK);
    EXPECT_EQ(first.references, 1) << "the replaced element is released";
    EXPECT_EQ(second.references, 2);
    // An IUnknown pointer can receive either element type, since IDispatch derives from it.
    IUnknown* out = nullptr;
    ASSERT_EQ(SafeArrayGetElement(psa, &index, &out), S_OK);
    EXPECT_EQ(out, static_cast<IUnknown*>(&second));
    EXPECT_EQ(second.references, 3);
    out->Release();
    index = 1;
    // The array now holds one reference to each object, so both counts are 2. The copy takes one
    // more of each, giving 3, and destroying both arrays brings them back to 1.
    ASSERT_EQ(SafeArrayPutElement(psa, &index, static_cast<IDispatch*>(&first)), S_OK);
    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(psa, &copy), S_OK);
    EXPECT_EQ(first.references, 3);
    EXPECT_EQ(second.references, 3);
    EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
    EXPECT_EQ(first.references, 1) << vt;
    EXPECT_EQ(second.references, 1) << vt;
  }
}

TEST_F(SafeArrayTest, CopyHasTheSameShapeAndItsOwnElements) {
  // Rows -1 to 0 and columns 5 to 7, six strings. Lower bounds other than 0 show that the copy
  // takes them over along with the counts.
  SAFEARRAYBOUND bounds[2] = {{2, -1}, {3, 5}};
  SAFEARRAY* psa = SafeArrayCreate(VT_BSTR, 2, bounds);
  for (LONG row = -1; row <= 0; ++row) {
    for (LONG column = 5; column <= 7; ++column) {
      LONG indices[2] = {row, column};
      // Names each element by its position from 0, so row -1, column 5 holds "r0c0" and row 0,
      // column 7 holds "r1c2".
      std::u16string text = u"r" + std::u16string(1, u'0' + (row + 1)) + u"c" +
                            std::u16string(1, u'0' + (column - 5));
      ASSERT_EQ(SafeArrayPutElement(psa, indices, ScopedBstr(text.c_str()).get()), S_OK);
    }
  }
  // Locked on purpose: a locked array may be copied, and the copy has to start with a count of 0.
  ASSERT_EQ(SafeArrayLock(psa), S_OK);
  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(psa, &copy), S_OK);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->cLocks, 0u) << "locks stay with the original";
  EXPECT_EQ(copy->fFeatures, psa->fFeatures);
  EXPECT_EQ(copy->cbElements, psa->cbElements);
  VARTYPE vt = VT_EMPTY;
  EXPECT_EQ(SafeArrayGetVartype(copy, &vt), S_OK);
  EXPECT_EQ(vt, VT_BSTR);
  for (UINT nDim = 1; nDim <= 2; ++nDim) {
    LONG original = 0, copied = 0;
    SafeArrayGetLBound(psa, nDim, &original);
    SafeArrayGetLBound(copy, nDim, &copied);
    EXPECT_EQ(copied, original) << nDim;
    SafeArrayGetUBound(psa, nDim, &original);
    SafeArrayGetUBound(copy, nDim, &copied);
    EXPECT_EQ(copied, original) << nDim;
  }
  auto* originalCells = static_cast<BSTR*>(psa->pvData);
  auto* copiedCells = static_cast<BSTR*>(copy->pvData);
  for (int k = 0; k < 6; ++k) {
    // Different pointers with equal text prove that the strings were duplicated; shared ones would
    // be freed twice when both arrays are destroyed.
    EXPECT_NE(copiedCells[k], originalCells[k]);
    EXPECT_EQ(textOf(copiedCells[k]), textOf(originalCells[k])) << k;
  }
  // Row 0, column 7 is offset (0 + 1) + (7 - 5) * 2 = 5, the cell checked in the original after
  // the copy has been changed.
  LONG indices[2] = {0, 7};
  ASSERT_EQ(SafeArrayPutElement(copy, indices, ScopedBstr(u"changed").get()), S_OK);
  EXPECT_EQ(textOf(originalCells[5]), u"r1c2");
  EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
  // Has to come before the destroy, which refuses a locked array.
  ASSERT_EQ(SafeArrayUnlock(psa), S_OK);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST_F(SafeArrayTest, CopyOfADescriptorWithoutDataHasNoData) {
  SAFEARRAY* psa = nullptr;
  ASSERT_EQ(SafeArrayAllocDescriptorEx(VT_I4, 1, &psa), S_OK);
  // The bounds promise four elements, but there is no data block. Copying must go by pvData, keep
  // the bounds and allocate no data.
  psa->rgsabound[0] = {4, 0};
  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(psa, &copy), S_OK);
  EXPECT_EQ(copy->pvData, nullptr);
  EXPECT_EQ(copy->rgsabound[0].cElements, 4u);
  EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST_F(SafeArrayTest, DataItDoesNotOwnIsClearedButNotFreed) {
  for (USHORT storage : {USHORT{FADF_STATIC}, USHORT{FADF_AUTO}, USHORT{FADF_EMBEDDED}}) {
    // The strings belong to the array, but the cells holding them are a local variable, so the
    // cells must not be passed to the allocator.
    BSTR cells[2] = {SysAllocString(u"one"), SysAllocString(u"two")};
    SAFEARRAY* psa = nullptr;
    ASSERT_EQ(SafeArrayAllocDescriptor(1, &psa), S_OK);
    // Built by hand: the storage flag says who owns the data block, and FADF_BSTR says what has to
    // be freed inside it.
    psa->fFeatures = storage | FADF_BSTR;
    psa->cbElements = sizeof(BSTR);
    psa->rgsabound[0] = {2, 0};
    psa->pvData = cells;
    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(psa, &copy), S_OK);
    // The storage flag must not be carried over. The copy's data comes from the library, and with
    // the flag set it would not be freed.
    EXPECT_EQ(copy->fFeatures, FADF_BSTR) << "the copy owns its data";
    EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK) << storage;
    // Null cells show that destroying freed the strings and cleared their slots, though it left
    // the memory itself alone.
    EXPECT_EQ(cells[0], nullptr);
    EXPECT_EQ(cells[1], nullptr);
  }
}

// --- failure sweeps ---

TEST_F(SafeArrayTest, CreationFailuresLeaveNothing) {
  struct Case {
    const char* name;
    // A plain function pointer, which works because the lambdas in the table capture nothing.
    SAFEARRAY* (*make)();
    int64_t allocations;
  };
  const Case cases[] = {
      {"SafeArrayCreate",
       [] {
         SAFEARRAYBOUND bounds[2] = {{2, 0}, {3, 1}};
         return SafeArrayCreate(VT_VARIANT, 2, bounds);
       },
       2},
      {"SafeArrayCreateVector", [] { return SafeArrayCreateVector(VT_BSTR, 1, 4); }, 2},
  };
  // Each maker allocates a descriptor and then the data, so the sweep counts two failures. The
  // second is the telling one: the descriptor already exists by then and must be freed again.
  for (const Case& c : cases) {
    SAFEARRAY* made = nullptr;
    int64_t failures = runPlatformSweep({
        .act = [&] { made = c.make(); },
        .check =
            [&](const PlatformAttempt& attempt) {
              EXPECT_EQ(made, nullptr) << c.name << " allocation " << attempt.failedAllocation;
              EXPECT_EQ(qorPlatformLiveBlocks(), attempt.liveBlocksBefore) << c.name;
            },
        .dispose = [&] { SafeArrayDestroy(made); },
    });
    EXPECT_EQ(failures, c.allocations) << c.name;
  }
}

TEST_F(SafeArrayTest, SeparateAllocationFailuresAnswerOutOfMemory) {
  SAFEARRAY* psa = nullptr;
  HRESULT hr = S_OK;
  // Allocating a descriptor is a single step even for three dimensions, so one attempt fails and
  // the next runs through.
  EXPECT_EQ(runPlatformSweep({
                .act = [&] { hr = SafeArrayAllocDescriptorEx(VT_BSTR, 3, &psa); },
                .check =
                    [&](const PlatformAttempt&) {
                      EXPECT_EQ(hr, E_OUTOFMEMORY);
                      EXPECT_EQ(psa, nullptr);
                    },
                .dispose = [&] { SafeArrayDestroy(psa); },
            }),
            1);
  EXPECT_EQ(runPlatformSweep({
                .arrange =
                    [&] {
                      // Runs before the failure is planned, so the descriptor is always there and
                      // the planned failure hits the data allocation alone.
                      SafeArrayAllocDescriptor(1, &psa);
                      // Without an element type the descriptor has no size to go by, so the test
                      // supplies it: five elements of 4 bytes.
                      psa->cbElements = 4;
                      psa->rgsabound[0] = {5, 0};
                    },
                .act = [&] { hr = SafeArrayAllocData(psa); },
                .check =
                    [&](const PlatformAttempt& attempt) {
                      EXPECT_EQ(hr, E_OUTOFMEMORY);
                      EXPECT_EQ(psa->pvData, nullptr);
                      // The descriptor is part of the earlier count and survives the failure; the
                      // dispose step frees it after each attempt.
                      EXPECT_EQ(qorPlatformLiveBlocks(), attempt.liveBlocksBefore);
                    },
                .dispose = [&] { SafeArrayDestroy(psa); },
            }),
            1);
}

TEST_F(SafeArrayTest, CopyFailuresLeaveNoCopyAndTheOriginalWhole) {
  struct Case {
    const char* name;
    VARTYPE vt;
    int64_t allocations;  // descriptor, data, one per string
  };
  // Six allocations: descriptor, data and four strings. When the fifth fails, two strings are
  // already copied, and they have to be freed together with the data and the descriptor.
  for (Case c : {Case{"strings", VT_BSTR, 6}, Case{"variants", VT_VARIANT, 6}}) {
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
    SAFEARRAY* psa = SafeArrayCreate(c.vt, 2, bounds);
    for (LONG row = 0; row < 2; ++row) {
      for (LONG column = 0; column < 2; ++column) {
        LONG indices[2] = {row, column};
        VARIANT text;
        text.vt = VT_BSTR;
        text.bstrVal = SysAllocString(u"element");
        // A string array takes the BSTR itself and a variant array the address of the variant.
        // Both branches are cast to void* so that the conditional has one type.
        ASSERT_EQ(SafeArrayPutElement(psa, indices, c.vt == VT_BSTR ? static_cast<void*>(text.bstrVal)
                                                                    : static_cast<void*>(&text)),
                  S_OK);
        // The array made its own copy, so the test's string is freed in either case.
        VariantClear(&text);
      }
    }
    SAFEARRAY* copy = nullptr;
    HRESULT hr = S_OK;
    int64_t failures = runPlatformSweep({
        .act = [&] { hr = SafeArrayCopy(psa, &copy); },
        .check =
            [&](const PlatformAttempt& attempt) {
              EXPECT_EQ(hr, E_OUTOFMEMORY) << c.name;
              EXPECT_EQ(copy, nullptr);
              // An equal count shows that the strings copied before the failure are gone again,
              // whichever allocation failed.
              EXPECT_EQ(qorPlatformLiveBlocks(), attempt.liveBlocksBefore) << c.name;
            },
        .dispose = [&] { SafeArrayDestroy(copy); },
    });
    EXPECT_EQ(failures, c.allocations) << c.name;
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
  }
}

TEST_F(SafeArrayTest, ElementCopyFailuresKeepTheElement) {
  SAFEARRAY* strings = SafeArrayCreateVector(VT_BSTR, 0, 1);
  SAFEARRAY* variants = SafeArrayCreateVector(VT_VARIANT, 0, 1);
  LONG index = 0;
  ASSERT_EQ(SafeArrayPutElement(strings, &index, ScopedBstr(u"old").get()), S_OK);
  VARIANT old;
  old.vt = VT_BSTR;
  old.bstrVal = SysAllocString(u"old");
  ASSERT_EQ(SafeArrayPutElement(variants, &index, &old), S_OK);
  VariantClear(&old);
  // Shared by both cases: the string array is given its bstrVal, the variant array its address. It
  // stays with the test and is cleared at the end.
  VARIANT replacement;
  replacement.vt = VT_BSTR;
  replacement.bstrVal = SysAllocString(u"new");

  // Each case has a put that must fail cleanly and a reader that looks into the cell directly,
  // without making a copy that would itself allocate.
  struct Case {
    const char* name;
    std::function<HRESULT()> put;
    std::function<std::u16string()> element;
  };
  const Case cases[] = {
      {"string", [&] { return SafeArrayPutElement(strings, &index, replacement.bstrVal); },
       [&] { return textOf(static_cast<BSTR*>(strings->pvData)[0]); }},
      {"variant", [&] { return SafeArrayPutElement(variants, &index, &replacement); },
       [&] { return textOf(static_cast<VARIANT*>(variants->pvData)[0].bstrVal); }},
  };
  for (const Case& c : cases) {
    HRESULT hr = S_OK;
    // There is no dispose step: after a failure there is nothing to give back, and the successful
    // last attempt leaves its string in the array.
    EXPECT_EQ(runPlatformSweep({
                  .act = [&] { hr = c.put(); },
                  .check =
                      [&](const PlatformAttempt& attempt) {
                        EXPECT_EQ(hr, E_OUTOFMEMORY) << c.name;
                        EXPECT_EQ(c.element(), u"old") << c.name;
                        EXPECT_EQ(qorPlatformLiveBlocks(), attempt.liveBlocksBefore) << c.name;
                      },
              }),
              1)
        << c.name;
    // The sweep ends with a successful attempt, so the replacement is now in place.
    EXPECT_EQ(c.element(), u"new") << c.name;
  }

  BSTR outString = nullptr;
  VARIANT outVariant;
  // Makes the variant valid from the start, because the dispose step clears it even after an
  // attempt that failed to fill it.
  VariantInit(&outVariant);
  HRESULT hr = S_OK;
  EXPECT_EQ(runPlatformSweep({
                .act = [&] { hr = SafeArrayGetElement(strings, &index, &outString); },
                .check = [&](const PlatformAttempt&) { EXPECT_EQ(hr, E_OUTOFMEMORY); },
                .dispose =
                    [&] {
                      SysFreeString(outString);
                      // SysFreeString does not reset the variable, so this keeps it from pointing
                      // at a freed string. The variant case needs no such line, as VariantClear
                      // sets the type to VT_EMPTY.
                      outString = nullptr;
                    },
            }),
            1);
  EXPECT_EQ(runPlatformSweep({
                .act = [&] { hr = SafeArrayGetElement(variants, &index, &outVariant); },
                .check =
                    [&](const PlatformAttempt&) {
                      EXPECT_EQ(hr, E_OUTOFMEMORY);
                      EXPECT_EQ(outVariant.vt, VT_EMPTY);
                    },
                .dispose = [&] { VariantClear(&outVariant); },
            }),
            1);
  // SafeArrayGetElement locks the array while it copies, so the failing path has to unlock as
  // well. A lock left over would also make the destroys below fail.
  EXPECT_EQ(strings->cLocks, 0u);
  EXPECT_EQ(variants->cLocks, 0u);
  VariantClear(&replacement);
  EXPECT_EQ(SafeArrayDestroy(strings), S_OK);
  EXPECT_EQ(SafeArrayDestroy(variants), S_OK);
}

}  // namespace
}  // namespace qor::test
