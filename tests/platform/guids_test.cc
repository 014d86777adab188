// GUID layout, comparison and the interface ids (platform/guids.cc,
// guid_types.h).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "platform/automation.h"

namespace {

// Reads the registry form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
GUID parse(const char* text) {
  GUID guid{};
  // sscanf stores each %x as an unsigned int, so the fields are read wide and narrowed afterwards.
  unsigned int d[11] = {};
  EXPECT_EQ(std::sscanf(text, "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &d[0], &d[1], &d[2], &d[3],
                        &d[4], &d[5], &d[6], &d[7], &d[8], &d[9], &d[10]),
            11)
      << text;
  guid.Data1 = d[0];
  guid.Data2 = static_cast<WORD>(d[1]);
  guid.Data3 = static_cast<WORD>(d[2]);
  // The last eight bytes are stored in the order they are written. For IID_IDispatch, d[3] is 0xC0
  // and goes to Data4[0], and d[10] is 0x46 and goes to Data4[7].
  for (int i = 0; i < 8; ++i) guid.Data4[i] = static_cast<BYTE>(d[3 + i]);
  return guid;
}

TEST(GuidsTest, TheInterfaceIdsAreWindowsOnes) {
  struct Case {
    const IID* iid;
    const char* registryForm;
  };
  const Case cases[] = {
      {&IID_IUnknown, "{00000000-0000-0000-C000-000000000046}"},
      {&IID_IDispatch, "{00020400-0000-0000-C000-000000000046}"},
      {&IID_ITypeInfo, "{00020401-0000-0000-C000-000000000046}"},
      {&IID_ITypeLib, "{00020402-0000-0000-C000-000000000046}"},
      {&IID_IErrorInfo, "{1CF2B120-547D-101B-8E65-08002B2BD119}"},
      {&IID_ICreateErrorInfo, "{22F03340-547D-101B-8E65-08002B2BD119}"},
      {&IID_ISupportErrorInfo, "{DF0B3D60-548F-101B-8E65-08002B2BD119}"},
      {&IID_NULL, "{00000000-0000-0000-0000-000000000000}"},
  };
  for (const Case& c : cases) EXPECT_TRUE(IsEqualIID(*c.iid, parse(c.registryForm))) << c.registryForm;
}

TEST(GuidsTest, StoresTheFirstThreeFieldsLittleEndian) {
  // Data1 is 0x00020400, so its bytes in memory are 00 04 02 00, while the final eight keep their
  // written order. This holds on a little-endian machine.
  const unsigned char expected[16] = {0x00, 0x04, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                      0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
  EXPECT_EQ(std::memcmp(&IID_IDispatch, expected, 16), 0);
}

TEST(GuidsTest, ComparesAllSixteenBytes) {
  for (size_t byte = 0; byte < sizeof(GUID); ++byte) {
    GUID changed = IID_IErrorInfo;
    // Flips one bit in one byte per round, so a comparison that skipped any part of the structure
    // would call the two equal in that round.
    reinterpret_cast<unsigned char*>(&changed)[byte] ^= 0x01;
    EXPECT_FALSE(IsEqualGUID(changed, IID_IErrorInfo)) << byte;
    EXPECT_TRUE(changed != IID_IErrorInfo);
  }
  GUID same = IID_IErrorInfo;
  EXPECT_TRUE(IsEqualGUID(same, IID_IErrorInfo));
  EXPECT_TRUE(same == IID_IErrorInfo);
}

}  // namespace
