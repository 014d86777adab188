/*
 * Checks conversions that need no open table: numbers and texts shown in a fixed width, text read
 * back as numbers, day counts turned into dates, and missing values packed into NaNs. Tables of
 * cases drive the showing and reading tests, while the calendar and the missing codes are also
 * checked by going there and back. Dates are day counts from 01JAN1960, which is day 0. Where a
 * result may be a missing value it is compared by its bits, since a NaN never equals itself.
 */
#include "host/formats/formats.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "1_host/engine_services.h"
#include "host/format_service/format_service.h"
#include "host/host.h"

namespace qor::host {
namespace {

uint64_t bits(double value) { return std::bit_cast<uint64_t>(value); }

struct ShowCase {
  const char* name;
  int32_t width;
  int32_t decimals;
  double value;
  const char* shown;
};

// The instantiation gives the cases no names, so this text, such as "F6.2 of 3.14159", is what
// identifies a failing one.
void PrintTo(const ShowCase& c, std::ostream* out) {
  *out << c.name << c.width << "." << c.decimals << " of " << c.value;
}

class FormatNumberTest : public ::testing::TestWithParam<ShowCase> {};

const double kInfinity = std::numeric_limits<double>::infinity();

// The expected text is the whole field, blanks included. E fits its digits to the width and keeps
// a place for the sign: in width 10, one place for the sign, two for "1." and four for "E+04"
// leave three decimals, hence " 1.235E+04". BEST gives up digits before it gives up the value, so
// 12345 in width 3 is "1E4", and only width 2 gets stars. Missing values show their code
// right-aligned in any format, even in a width of 1.
const ShowCase kShowCases[] = {
    {"F", 6, 2, 3.14159, "  3.14"},
    {"F", 5, 0, 2.6, "    3"},
    {"F", 4, 0, -123, "-123"},
    {"F", 3, 0, -123, "***"},
    {"F", 3, 1, 123.4, "***"},
    {"F", 5, 1, -0.04, "  0.0"},  // rounds to zero: no sign
    {"f", 8, 3, 1e-4, "   0.000"},
    {"F", 5, 0, kInfinity, "*****"},
    {"E", 10, 0, 12345.678, " 1.235E+04"},
    {"E", 12, 0, -0.00012345, "-1.23450E-04"},
    {"E", 7, 0, 1e100, " 1E+100"},
    {"E", 5, 0, 1e100, "*****"},
    {"BEST", 12, 0, 3.14159, "     3.14159"},
    {"BEST", 4, 0, 3.14159, "3.14"},
    {"BEST", 12, 0, 1.0 / 3, "0.3333333333"},
    {"BEST", 8, 0, 123456789, "1.2346E8"},
    {"BEST", 3, 0, 12345, "1E4"},
    {"BEST", 2, 0, 12345, "**"},
    {"BEST", 5, 0, -0.0, "    0"},
    {"BEST", 8, 0, 1.5e-7, "  1.5E-7"},
    {"", 6, 0, 42, "    42"},  // a blank name is BEST
    {"DATE", 9, 0, 0, "01JAN1960"},
    {"DATE", 9, 0, -1, "31DEC1959"},
    {"DATE", 9, 0, 20001, "05OCT2014"},
    {"DATE", 11, 0, 20001.7, "  05OCT2014"},
    {"date", 7, 0, 20001, "05OCT14"},
    {"DATE", 6, 0, 0, "******"},
    {"DATE", 9, 0, 1e9, "*********"},
    {"F", 6, 2, missingValue('.'), "     ."},
    {"BEST", 3, 0, missingValue('_'), "  _"},
    {"DATE", 9, 0, missingValue('Z'), "        Z"},
    {"E", 1, 0, missingValue('A'), "A"},
    {"XYZ", 5, 0, 1, "*****"},
    {"F", 0, 0, 1, ""},
};

TEST_P(FormatNumberTest, ShowsTheValueInExactlyTheWidth) {
  const ShowCase& c = GetParam();
  EXPECT_EQ(FormatService::formatNumber(c.name, c.width, c.decimals, c.value), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Cases, FormatNumberTest, ::testing::ValuesIn(kShowCases));

// Text that is too long is cut, where a number that does not fit becomes stars.
TEST(FormatTextTest, LeftAlignsAndCuts) {
  EXPECT_EQ(FormatService::formatText(5, "abc"), "abc  ");
  EXPECT_EQ(FormatService::formatText(2, "abc"), "ab");
  EXPECT_EQ(FormatService::formatText(0, "abc"), "");
}

// Names match in either case and with or without trailing blanks, and a name of the wrong type for
// its column gives no kind. A width of 0 takes the default: 12 for F, 9 for DATE, the column's
// length for character data. An unknown name still gets 12.
TEST(FormatKindTest, NamesSuitTheirColumnTypes) {
  EXPECT_EQ(formatKindFor("best    ", kNumericColumn), FormatKind::kBest);
  EXPECT_EQ(formatKindFor("        ", kNumericColumn), FormatKind::kBest);
  EXPECT_EQ(formatKindFor("", kCharacterColumn), FormatKind::kCharacter);
  EXPECT_EQ(formatKindFor("$", kCharacterColumn), FormatKind::kCharacter);
  EXPECT_EQ(formatKindFor("$", kNumericColumn), std::nullopt);
  EXPECT_EQ(formatKindFor("F", kCharacterColumn), std::nullopt);
  EXPECT_EQ(formatKindFor("COMMA", kNumericColumn), std::nullopt);
  EXPECT_EQ(displayWidth("F", 0, kNumericColumn, 8), 12);
  EXPECT_EQ(displayWidth("DATE", 0, kNumericColumn, 8), 9);
  EXPECT_EQ(displayWidth("", 0, kCharacterColumn, 20), 20);
  EXPECT_EQ(displayWidth("F", 7, kNumericColumn, 8), 7);
  EXPECT_EQ(displayWidth("ODD", 0, kNumericColumn, 8), 12);
}

struct ReadCase {
  FormatKind kind;
  const char* text;
  std::optional<double> value;  // nullopt: does not parse
};

class ReadNumericTest : public ::testing::TestWithParam<ReadCase> {};

// The whole text must parse, apart from surrounding blanks, so "1e" and "1.2.3" are refused. So
// are "inf" and "1e999", which never become infinities. Dates need a four-digit year and a day
// that exists: 29FEB2020 is day 21974, 29FEB2019 is nothing.
const ReadCase kReadCases[] = {
    {FormatKind::kFixed, "42", 42},
    {FormatKind::kFixed, "  -1.5e2 ", -150},
    {FormatKind::kFixed, "+.5", 0.5},
    {FormatKind::kBest, "7.", 7},
    {FormatKind::kScientific, "1E-3", 0.001},
    {FormatKind::kFixed, ".", missingValue('.')},
    {FormatKind::kFixed, "   ", missingValue('.')},
    {FormatKind::kFixed, "._", missingValue('_')},
    {FormatKind::kFixed, ".b", missingValue('B')},
    {FormatKind::kDate, ".Q", missingValue('Q')},
    {FormatKind::kFixed, "abc", std::nullopt},
    {FormatKind::kFixed, "1.2.3", std::nullopt},
    {FormatKind::kFixed, "1e", std::nullopt},
    {FormatKind::kFixed, "inf", std::nullopt},
    {FormatKind::kFixed, "1e999", std::nullopt},
    {FormatKind::kFixed, "-", std::nullopt},
    {FormatKind::kFixed, ".1x", std::nullopt},
    {FormatKind::kFixed, ".%", std::nullopt},
    {FormatKind::kDate, "05OCT2014", 20001},
    {FormatKind::kDate, "5oct2014", 20001},
    {FormatKind::kDate, "01JAN1960", 0},
    {FormatKind::kDate, "29FEB2020", 21974},
    {FormatKind::kDate, "29FEB2019", std::nullopt},
    {FormatKind::kDate, "05OCT14", std::nullopt},
    {FormatKind::kDate, "05XYZ2014", std::nullopt},
    {FormatKind::kDate, "2014-10-05", std::nullopt},
    {FormatKind::kCharacter, "1", std::nullopt},
};

TEST_P(ReadNumericTest, ReadsTheTextOrRefusesIt) {
  const ReadCase& c = GetParam();
  std::optional<double> value = readNumeric(c.kind, c.text);
  // This has to stop the test on a mismatch, as the comparison below dereferences both optionals.
  ASSERT_EQ(value.has_value(), c.value.has_value()) << c.text;
  if (value) {
    EXPECT_EQ(bits(*value), bits(*c.value)) << c.text;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadNumericTest, ::testing::ValuesIn(kReadCases));

TEST(CalendarTest, DaysAndDatesConvertBothWays) {
  CivilDate origin = civilFromDays(0);
  EXPECT_EQ(origin.year, 1960);
  EXPECT_EQ(origin.month, 1);
  EXPECT_EQ(origin.day, 1);
  EXPECT_EQ(daysFromCivil({2000, 3, 1}) - daysFromCivil({2000, 2, 28}), 2) << "2000 is leap";
  EXPECT_EQ(daysFromCivil({1900, 3, 1}) - daysFromCivil({1900, 2, 28}), 1) << "1900 is not";
  // Steps of 997 days land on different days and months over roughly 2190 years on each side of
  // 1960, so negative day counts and century years are covered too.
  for (int64_t days = -800000; days <= 800000; days += 997) {
    ASSERT_EQ(daysFromCivil(civilFromDays(days)), days);
  }
}

TEST(MissingValueTest, CodesLiveInByteFiveUnderAllOnes) {
  // The code's byte is stored inverted: '.' is 0x2E and becomes 0xD1, 'A' is 0x41 and becomes
  // 0xBE. The ones above it make the value a NaN.
  EXPECT_EQ(bits(missingValue('.')), 0xFFFFD10000000000u);
  EXPECT_EQ(bits(missingValue('_')), 0xFFFFD20000000000u) << "'_' is kept as '-'";
  EXPECT_EQ(bits(missingValue('A')), 0xFFFFBE0000000000u);
  EXPECT_EQ(bits(missingValue('z')), bits(missingValue('Z')));
  // A character that is no missing code falls back to the ordinary missing value.
  EXPECT_EQ(bits(missingValue('?')), bits(missingValue('.')));
  EXPECT_EQ(bits(missingValue('.')), bits(hostDotMissingValue()));
}

TEST(MissingValueTest, EveryCodeComesBack) {
  std::string codes = "._ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (char code : codes) {
    double value = missingValue(code);
    EXPECT_TRUE(std::isnan(value)) << code;
    EXPECT_TRUE(isMissing(value)) << code;
    EXPECT_EQ(missingCode(value), code);
  }
  EXPECT_FALSE(isMissing(0.0));
  // Zero means the value is not missing, so it can never be mistaken for a code.
  EXPECT_EQ(missingCode(1.5), 0);
  EXPECT_EQ(missingCode(std::nan("")), '.') << "a NaN without a code is an ordinary missing value";
}

}  // namespace
}  // namespace qor::host
