// Missing-value codes and trimmed lengths.
#include <cstring>
#include <limits>

#include "3_dataset/missing_values.h"
#include "host/format_service/format_service.h"
#include "tests/support/host_fixture.h"

namespace qor::test {
namespace {

// Checks the conversion between doubles that carry a missing-value marker and one-byte codes, in
// both directions, and the measuring of text without its trailing blanks. The missingCode tests
// use the call from the fixture, where a refusal shows in the returned result and in the call's
// status. The trimmed-length test needs no host, so it stands outside the fixture.
class MissingValuesTest : public HostFixture {};

// The marker is the complemented character in bits 8 to 15 of the upper word: 'A' is 0x41, so
// 0xFFFFBE00 carries it as 0xBE. The fixed nonzero low word shows that the lower half does not
// affect the code.
double fromUpperWord(uint32_t upper) {
  uint64_t bits = static_cast<uint64_t>(upper) << 32 | 0x12345678u;
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

TEST_F(MissingValuesTest, CodesOfValues) {
  struct Case {
    const char* what;
    double value;
    int32_t result;
    uint8_t code;
  };
  // An ordinary number gives 127. Letters count up from 33, so 'Z' gives 33 + 25 = 58.
  const Case cases[] = {
      {"number", 12.5, 0, 127},
      {"zero", 0.0, 0, 127},
      {"negative", -3.0, 0, 127},
      {"dot", host::missingValue('.'), 0, 32},
      {"underscore", host::missingValue('_'), 0, 16},
      {"A", host::missingValue('A'), 0, 33},
      {"Z", host::missingValue('Z'), 0, 58},
      {"A with other low bits", fromUpperWord(0xFFFFBE00u | 0x7Fu), 0, 33},
      {"infinity", std::numeric_limits<double>::infinity(), raw(kResultRequestRefused), 0},
      {"negative infinity", -std::numeric_limits<double>::infinity(), raw(kResultRequestRefused),
       0},
      {"NaN without marker", std::numeric_limits<double>::quiet_NaN(), raw(kResultRequestRefused),
       0},
      {"code that is no letter", fromUpperWord(0xFFFF0000u | (static_cast<uint8_t>(~'1') << 8)),
       raw(kResultRequestRefused), 0},
  };
  for (const Case& c : cases) {
    uint8_t code = 0;
    // A status left by an earlier refused case would otherwise satisfy the check in a later one.
    call()->status = 0;
    EXPECT_EQ(missingCode(call(), c.value, &code), c.result) << c.what;
    if (c.result == 0) {
      EXPECT_EQ(code, c.code) << c.what;
    } else {
      EXPECT_EQ(call()->status, kResultRequestRefused) << c.what;
    }
  }
}

TEST_F(MissingValuesTest, LettersGoThroughTheHostsCharacterMapping) {
  // A host whose letters are not contiguous: 'B' maps after 'Z'.
  host_.mapCharacter('B', 'a');
  uint8_t code = 0;
  EXPECT_EQ(missingCode(call(), host::missingValue('B'), &code), kResultRequestRefused);
  host_.mapCharacter('A', 'B');
  host_.mapCharacter('C', 'D');
  // Codes count from the mapped 'A', here 'B', so 'D' gives 33 + 2 = 35.
  EXPECT_EQ(missingCode(call(), host::missingValue('C'), &code), 0);
  EXPECT_EQ(code, 33 + ('D' - 'B'));
}

TEST_F(MissingValuesTest, StoredValuesOfCodesReadBackAsTheSameCodes) {
  for (uint8_t code : {uint8_t{32}, uint8_t{16}, uint8_t{33}, uint8_t{45}, uint8_t{58}}) {
    double value = 0;
    ASSERT_TRUE(missingValueForCode(code, &value)) << int{code};
    uint8_t back = 0;
    ASSERT_EQ(missingCode(call(), value, &back), 0);
    EXPECT_EQ(back, code);
  }
  // The 7.0 must survive, as a rejected code leaves the output untouched.
  double value = 7.0;
  EXPECT_FALSE(missingValueForCode(127, &value));
  EXPECT_FALSE(missingValueForCode(0, &value));
  EXPECT_EQ(value, 7.0);
}

TEST(TrimmedLengthTest, CountsUpToTheLastNonBlank) {
  struct Case {
    const char* text;
    int32_t length;
    int32_t trimmed;
  };
  // A negative length measures up to the terminator; null text counts as empty whatever its
  // length.
  const Case cases[] = {
      {"ab  ", 4, 2}, {"    ", 4, 0}, {"a b", 3, 3}, {"", 0, 0},
      {nullptr, 5, 0}, {"xy ", -1, 2}, {"abc", 2, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(trimmedLength(c.text, c.length), c.trimmed);
}

}  // namespace
}  // namespace qor::test
