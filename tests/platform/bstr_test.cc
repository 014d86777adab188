// BSTR layout, lengths and failures (platform/bstr.cc).
#include <cstring>

#include "tests/platform/platform_test_support.h"

namespace qor::test {
namespace {

// The length prefix is the DWORD right before the first character. memcpy reads it without asking
// for any alignment.
DWORD prefixOf(BSTR text) {
  DWORD prefix;
  std::memcpy(&prefix, reinterpret_cast<const unsigned char*>(text) - sizeof(DWORD), sizeof prefix);
  return prefix;
}

// The two bytes after the string's last byte.
bool terminated(BSTR text) {
  // Counts in bytes, because an odd byte length does not end on a character boundary.
  auto* bytes = reinterpret_cast<const unsigned char*>(text) + SysStringByteLen(text);
  return bytes[0] == 0 && bytes[1] == 0;
}

using BstrTest = PlatformTest;

// Four characters of two bytes each give a prefix of 8; the NUL behind them is not counted.
TEST_F(BstrTest, KeepsTheByteLengthInFrontOfTheCharactersAndANulAfterThem) {
  BSTR text = SysAllocString(u"D\u00e9j\u00e0");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(prefixOf(text), 8u);
  EXPECT_EQ(SysStringByteLen(text), 8u);
  EXPECT_EQ(SysStringLen(text), 4u);
  EXPECT_EQ(textOf(text), u"D\u00e9j\u00e0");
  EXPECT_EQ(text[4], 0);
  EXPECT_EQ(qorPlatformLiveBlocks(), blocksAtStart_ + 1) << "prefix, characters and NUL are one block";
  SysFreeString(text);
}

TEST_F(BstrTest, CountedStringsKeepEmbeddedNuls) {
  const OLECHAR source[] = {u'a', 0, u'b', 0, u'c'};
  // The source ends in 'c' without a NUL, so the terminator checked below has to come from the
  // allocation.
  BSTR text = SysAllocStringLen(source, 5);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SysStringLen(text), 5u);
  EXPECT_EQ(textOf(text), std::u16string(source, 5));
  EXPECT_TRUE(terminated(text));
  // A terminated copy stops at the first NUL.
  BSTR copy = SysAllocString(text);
  EXPECT_EQ(SysStringLen(copy), 1u);
  SysFreeString(copy);
  SysFreeString(text);
}

// Three bytes hold 3 / 2 = 1 whole character, yet the byte length stays 3 and two zero bytes
// follow the third byte.
TEST_F(BstrTest, ByteStringsMayHaveAnOddLength) {
  BSTR bytes = SysAllocStringByteLen("abc", 3);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(SysStringByteLen(bytes), 3u);
  EXPECT_EQ(SysStringLen(bytes), 1u) << "whole characters only";
  EXPECT_EQ(std::memcmp(bytes, "abc", 3), 0);
  EXPECT_TRUE(terminated(bytes));
  SysFreeString(bytes);
}

TEST_F(BstrTest, NoSourceGivesAZeroFilledStringOfTheLength) {
  BSTR text = SysAllocStringLen(nullptr, 3);
  BSTR bytes = SysAllocStringByteLen(nullptr, 5);
  ASSERT_NE(text, nullptr);
  ASSERT_NE(bytes, nullptr);
  // Compares all three characters by count; a comparison that stops at a NUL would see an empty
  // string.
  EXPECT_EQ(textOf(text), std::u16string(3, u'\0'));
  EXPECT_EQ(SysStringByteLen(bytes), 5u);
  EXPECT_EQ(std::memcmp(bytes, "\0\0\0\0\0", 5), 0);
  SysFreeString(text);
  SysFreeString(bytes);
}

// Both length functions answer 0 for a null BSTR, so only the pointer itself tells none from
// empty. Freeing null is allowed.
TEST_F(BstrTest, EmptyAndNoneAreDifferentStringsOfLengthZero) {
  BSTR empty = SysAllocString(u"");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty), 0u);
  EXPECT_EQ(empty[0], 0);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  SysFreeString(nullptr);
  SysFreeString(empty);
}

// 0x40000000 characters take 0x80000000 bytes, exactly 2 GiB, the lower edge of the refused range.
// 0xFFFFFFFF characters would wrap to 0xFFFFFFFE in a 32-bit byte count, so the length must be
// checked before it is doubled.
TEST_F(BstrTest, RefusesLengthsOf2GiBOrMoreWithoutAllocating) {
  struct Case {
    const char* name;
    BSTR (*make)();
  };
  const Case cases[] = {
      {"0x40000000 characters", [] { return SysAllocStringLen(nullptr, 0x40000000u); }},
      {"0xFFFFFFFF characters", [] { return SysAllocStringLen(nullptr, 0xFFFFFFFFu); }},
      {"0x80000000 bytes", [] { return SysAllocStringByteLen(nullptr, 0x80000000u); }},
      {"0xFFFFFFFF bytes", [] { return SysAllocStringByteLen(nullptr, 0xFFFFFFFFu); }},
  };
  for (const Case& c : cases) {
    // With a failure planned, a null answer alone would not show why the call failed. The second
    // check shows that the length was refused before memory was requested.
    qorPlatformPlanAllocationFailure(1);
    EXPECT_EQ(c.make(), nullptr) << c.name;
    EXPECT_FALSE(qorPlatformAllocationFailureReached()) << c.name << " asked for memory";
  }
}

TEST_F(BstrTest, ReallocationReplacesTheStringAndMayReadFromTheOldOne) {
  BSTR text = SysAllocString(u"first");
  ASSERT_TRUE(SysReAllocString(&text, u"second one"));
  EXPECT_EQ(textOf(text), u"second one");
  // text + 7 points at "one" inside the string being replaced, so its characters must be copied
  // before the old block is given back.
  ASSERT_TRUE(SysReAllocStringLen(&text, text + 7, 3));
  EXPECT_EQ(textOf(text), u"one");
  // A null source leaves an empty string here, not a null BSTR, unlike SysAllocString(nullptr).
  ASSERT_TRUE(SysReAllocString(&text, nullptr));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SysStringLen(text), 0u);
  ASSERT_TRUE(SysReAllocStringLen(&text, nullptr, 2));
  EXPECT_EQ(textOf(text), std::u16string(2, u'\0'));
  // Without a place to store the new string the call answers FALSE.
  EXPECT_FALSE(SysReAllocString(nullptr, u"x"));
  EXPECT_FALSE(SysReAllocStringLen(nullptr, u"x", 1));
  SysFreeString(text);
}

TEST_F(BstrTest, ReallocationOfNoStringAllocatesOne) {
  BSTR text = nullptr;
  ASSERT_TRUE(SysReAllocString(&text, u"new"));
  EXPECT_EQ(textOf(text), u"new");
  SysFreeString(text);
}

// Prefix, characters and NUL are one block, so each function has a single allocation that can fail
// and the sweep must count exactly one failure. After it the number of live blocks has to be what
// it was before the attempt.
TEST_F(BstrTest, AllocationFailuresAnswerNoneAndKeepNothing) {
  struct Case {
    const char* name;
    BSTR (*make)();
  };
  const Case cases[] = {
      {"SysAllocString", [] { return SysAllocString(u"text"); }},
      {"SysAllocStringLen", [] { return SysAllocStringLen(u"text", 4); }},
      {"SysAllocStringByteLen", [] { return SysAllocStringByteLen("text", 4); }},
  };
  for (const Case& c : cases) {
    BSTR made = nullptr;
    int64_t failures = runPlatformSweep({
        .act = [&] { made = c.make(); },
        .check =
            [&](const PlatformAttempt& attempt) {
              EXPECT_EQ(made, nullptr) << c.name;
              EXPECT_EQ(qorPlatformLiveBlocks(), attempt.liveBlocksBefore) << c.name;
            },
        .dispose = [&] { SysFreeString(made); },
    });
    EXPECT_EQ(failures, 1) << c.name;
  }
}

// A reallocation that gave up the old string before it had the new one would fail here: after the
// failure text must still read "old", and the number of live blocks must be unchanged.
TEST_F(BstrTest, FailedReallocationKeepsTheOldString) {
  struct Case {
    const char* name;
    INT (*replace)(BSTR*);
  };
  // Only 3 of the 4 characters of "new!" are taken, so both functions must end with "new".
  const Case cases[] = {
      {"SysReAllocString", [](BSTR* text) { return SysReAllocString(text, u"new"); }},
      {"SysReAllocStringLen", [](BSTR* text) { return SysReAllocStringLen(text, u"new!", 3); }},
  };
  for (const Case& c : cases) {
    BSTR text = nullptr;
    INT replaced = FALSE;
    int64_t failures = runPlatformSweep({
        .arrange = [&] { text = SysAllocString(u"old"); },
        .act = [&] { replaced = c.replace(&text); },
        .check =
            [&](const PlatformAttempt& attempt) {
              EXPECT_FALSE(replaced) << c.name;
              EXPECT_EQ(textOf(text), u"old") << c.name;
              EXPECT_EQ(qorPlatformLiveBlocks(), attempt.liveBlocksBefore) << c.name;
            },
        .dispose =
            [&] {
              // After a successful replacement text holds the new string, otherwise still the old
              // one; the same SysFreeString releases either.
              if (replaced) {
                EXPECT_EQ(textOf(text), u"new") << c.name;
              }
              SysFreeString(text);
            },
    });
    EXPECT_EQ(failures, 1) << c.name;
  }
}

}  // namespace
}  // namespace qor::test
