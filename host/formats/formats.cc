/*
 * Turns doubles and character values into fixed-width display text and reads input texts back into
 * doubles. formatKindFor resolves a name against the column type, and the resulting kind selects
 * the path in formatNumeric or readNumeric. formatNumeric takes out missing values, infinities and
 * negative zero first, so the helper for each kind sees a finite number and a width of at least 1.
 * Dates pass through civilFromDays and daysFromCivil as day counts.
 */
#include "host/formats/formats.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "1_host/engine_services.h"

namespace qor::host {

namespace {

constexpr int32_t kMaxDecimals = 30;
// Ten years of 365 days plus the leap days of 1960, 1964 and 1968: 3650 + 3.
constexpr int64_t kDays1960To1970 = 3653;
constexpr const char* kMonthNames[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// NUL bytes count as blanks too. The result is a view into the caller's text and must not outlive
// it.
std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\0')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
  return text;
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string rightAligned(int32_t width, const std::string& text) {
  if (static_cast<int32_t>(text.size()) > width) return std::string(width, '*');
  return std::string(width - text.size(), ' ') + text;
}

// "1.5E+07" -> "1.5E7", "2E-05" -> "2E-5": BEST keeps every character for digits.
std::string compactExponent(const std::string& text) {
  size_t e = text.find('E');
  if (e == std::string::npos) return text;
  std::string mantissa = text.substr(0, e);
  // printf writes a sign and at least two digits after the E, so both reads stay inside the text.
  char sign = text[e + 1];
  std::string digits = text.substr(e + 2);
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
  return mantissa + "E" + (sign == '-' ? "-" : "") + digits;
}

std::string fixed(int32_t width, int32_t decimals, double value) {
  // The largest double has 309 digits before the point; with a sign, the point and kMaxDecimals
  // digits that makes 341 characters, so any finite value fits.
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.*f", std::clamp(decimals, 0, kMaxDecimals), value);
  std::string text = buffer;
  // A value that rounds to zero shows no sign.
  if (text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
  return rightAligned(width, text);
}

std::string scientific(int32_t width, double value) {
  char buffer[64];
  // Seven characters go to the sign, leading digit, point and an exponent such as E+04, so width
  // 12 starts at 5 decimals. A three-digit exponent may cost another pass. Below width 7 the loop
  // does not run and asterisks result.
  for (int32_t digits = std::min(width - 7, 15); digits >= 0; --digits) {
    std::snprintf(buffer, sizeof buffer, "%.*E", digits, value);
    if (static_cast<int32_t>(std::string_view(buffer).size()) <= width) {
      return rightAligned(width, buffer);
    }
  }
  return std::string(width, '*');
}

std::string best(int32_t width, double value) {
  if (value == 0) return rightAligned(width, "0");
  char buffer[64];
  // Drops one significant digit per pass until the text fits: 1234567.891 in width 8 becomes
  // 1234568, and 123456789 in width 6 becomes 1.23E8. Starting at 15 digits hides binary noise, so
  // 0.1 + 0.2 shows as 0.3.
  for (int32_t digits = 15; digits >= 1; --digits) {
    std::snprintf(buffer, sizeof buffer, "%.*G", digits, value);
    std::string text = compactExponent(buffer);
    if (static_cast<int32_t>(text.size()) <= width) return rightAligned(width, text);
  }
  return std::string(width, '*');
}

std::string date(int32_t width, double value) {
  // Floor, not truncation, keeps a time before 1960 on its own day: -0.5 becomes day -1, 31
  // December 1959.
  double days = std::floor(value);
  // Bounds the value before the cast, which is undefined outside the range of int64_t. Three
  // million days is about 8213 years, so the exact year limit still needs its own check.
  if (std::fabs(days) > 3.0e6) return std::string(width, '*');
  CivilDate civil = civilFromDays(static_cast<int64_t>(days));
  if (civil.year < 0 || civil.year > 9999) return std::string(width, '*');
  char buffer[32];
  if (width >= 9) {
    std::snprintf(buffer, sizeof buffer, "%02d%s%04d", civil.day, kMonthNames[civil.month - 1],
                  civil.year);
  } else {
    std::snprintf(buffer, sizeof buffer, "%02d%s%02d", civil.day, kMonthNames[civil.month - 1],
                  civil.year % 100);
  }
  return rightAligned(width, buffer);
}

bool allDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
}

// [+-] digits [. digits] | [+-] . digits, then an optional exponent.
bool isDecimalNumber(std::string_view text) {
  // strtod alone would also take hex, INF and NAN and stop quietly at trailing characters, so the
  // whole text is checked here first.
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t mantissaDigits = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++mantissaDigits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      ++i, ++mantissaDigits;
    }
  }
  // Refuses a lone sign or point and an exponent without a mantissa, while 5. and .5 pass.
  if (mantissaDigits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exponentStart = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    if (i == exponentStart) return false;
  }
  return i == text.size();
}

std::optional<double> readDate(std::string_view text) {
  // d or dd, three letters, four digits.
  size_t dayDigits = text.size() >= 2 && std::isdigit(static_cast<unsigned char>(text[1])) ? 2 : 1;
  if (text.size() != dayDigits + 7) return std::nullopt;
  std::string_view day = text.substr(0, dayDigits);
  std::string month = upper(text.substr(dayDigits, 3));
  std::string_view year = text.substr(dayDigits + 3);
  if (!allDigits(day) || !allDigits(year)) return std::nullopt;
  auto found = std::find_if(std::begin(kMonthNames), std::end(kMonthNames),
                            [&](const char* name) { return month == name; });
  if (found == std::end(kMonthNames)) return std::nullopt;
  CivilDate civil{std::atoi(std::string(year).c_str()),
                  static_cast<int32_t>(found - std::begin(kMonthNames)) + 1,
                  std::atoi(std::string(day).c_str())};
  // A day past the end of its month comes back as another date.
  int64_t days = daysFromCivil(civil);
  // 30FEB2021 comes back as 2 March, and day 00 as the last day of the month before, so comparing
  // day and month catches both.
  CivilDate check = civilFromDays(days);
  if (check.day != civil.day || check.month != civil.month) return std::nullopt;
  return static_cast<double>(days);
}

}  // namespace

std::optional<FormatKind> formatKindFor(std::string_view name, uint8_t columnType) {
  std::string key = upper(trimBlanks(name));
  if (columnType == kCharacterColumn) {
    if (key.empty() || key == "$") return FormatKind::kCharacter;
    return std::nullopt;
  }
  if (columnType != kNumericColumn) return std::nullopt;
  if (key.empty() || key == "BEST") return FormatKind::kBest;
  if (key == "F") return FormatKind::kFixed;
  if (key == "E") return FormatKind::kScientific;
  if (key == "DATE") return FormatKind::kDate;
  return std::nullopt;
}

int32_t defaultFormatWidth(FormatKind kind, int32_t columnLength) {
  switch (kind) {
    case FormatKind::kDate: return 9;
    case FormatKind::kCharacter: return columnLength;
    default: return 12;
  }
}

int32_t displayWidth(std::string_view name, int32_t width, uint8_t columnType,
                     int32_t columnLength) {
  if (width > 0) return width;
  std::optional<FormatKind> kind = formatKindFor(name, columnType);
  if (kind) return defaultFormatWidth(*kind, columnLength);
  return columnType == kCharacterColumn ? columnLength : 12;
}

std::string formatNumeric(FormatKind kind, int32_t width, int32_t decimals, double value) {
  if (width < 1) return std::string();
  if (isMissing(value)) {
    char code = missingCode(value);
    return rightAligned(width, std::string(1, code));
  }
  // printf would write INF, which could fit the width and be shown instead of asterisks.
  if (std::isinf(value)) return std::string(width, '*');
  if (value == 0) value = 0.0;  // -0 shows as 0
  switch (kind) {
    case FormatKind::kFixed: return fixed(width, decimals, value);
    case FormatKind::kScientific: return scientific(width, value);
    case FormatKind::kBest: return best(width, value);
    case FormatKind::kDate: return date(width, value);
    case FormatKind::kCharacter: break;
  }
  return std::string(width, '*');
}

std::string formatCharacter(int32_t width, std::string_view value) {
  if (width < 1) return std::string();
  std::string text(value.substr(0, static_cast<size_t>(width)));
  text.resize(static_cast<size_t>(width), ' ');
  return text;
}

// After H. Hinnant's public-domain civil calendar algorithms, shifted to 1960.
CivilDate civilFromDays(int64_t days) {
  // Counts from 1 March of year 0, so that a leap day ends its year. Day 0 gives z 715815, era 4,
  // doe 131427, yoe 359, doy 306 and mp 10, which is 1 January 1960.
  int64_t z = days - kDays1960To1970 + 719468;
  // Division truncates toward zero; the offset makes it round down for negative z, so doe stays
  // within 0 to 146096.
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, and (153 * mp + 2) / 5 is the number of days before month mp: 0,
  // 31, 61, 92.
  int64_t mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1;
  int64_t m = mp < 10 ? mp + 3 : mp - 9;
  return CivilDate{static_cast<int32_t>(y + (m <= 2 ? 1 : 0)), static_cast<int32_t>(m),
                   static_cast<int32_t>(d)};
}

// Expects a month from 1 to 12. The day is not checked and runs on into later months, which
// readDate relies on.
int64_t daysFromCivil(const CivilDate& date) {
  int64_t y = date.year - (date.month <= 2 ? 1 : 0);
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t mp = date.month > 2 ? date.month - 3 : date.month + 9;
  int64_t doy = (153 * mp + 2) / 5 + date.day - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 + kDays1960To1970;
}

std::optional<double> readNumeric(FormatKind kind, std::string_view text) {
  text = trimBlanks(text);
  if (text.empty()) return missingValue('.');
  // Tested before the kind, so DATE takes missing codes too. A text such as .5 matches no code and
  // goes on to the number check.
  if (text[0] == '.' && text.size() <= 2) {
    if (text.size() == 1) return missingValue('.');
    char code = static_cast<char>(std::toupper(static_cast<unsigned char>(text[1])));
    if (code == '_' || (code >= 'A' && code <= 'Z')) return missingValue(code);
  }
  if (kind == FormatKind::kDate) return readDate(text);
  if (kind == FormatKind::kCharacter || !isDecimalNumber(text)) return std::nullopt;
  double value = std::strtod(std::string(text).c_str(), nullptr);
  // 1E999 overflows to infinity and is refused.
  if (std::isinf(value)) return std::nullopt;
  return value;
}

// Missing values: upper 16 bits all ones, byte 5 the complement of the code
// character, the rest zero. '_' is kept as the complement of '-'.
double missingValue(char code) {
  if (code >= 'a' && code <= 'z') code = static_cast<char>(code - 'a' + 'A');
  if (code == '_') code = '-';
  if (!(code == '-' || code == '.' || (code >= 'A' && code <= 'Z'))) code = '.';
  // For '.', 0x2E, the complement is 0xD1 and the result has the bits 0xFFFFD10000000000.
  uint64_t complement = static_cast<uint8_t>(~static_cast<uint8_t>(code));
  return std::bit_cast<double>(uint64_t{0xFFFF000000000000} | (complement << 40));
}

bool isMissing(double value) { return std::isnan(value); }

char missingCode(double value) {
  if (!std::isnan(value)) return 0;
  uint64_t bits = std::bit_cast<uint64_t>(value);
  // An ordinary quiet NaN has 0x7FF8 or 0xFFF8 on top, so it carries no code and shows as a point.
  if ((bits >> 48) == 0xFFFF) {
    char code = static_cast<char>(~static_cast<uint8_t>((bits >> 40) & 0xFF));
    if (code == '-') return '_';
    if (code == '.' || (code >= 'A' && code <= 'Z')) return code;
  }
  return '.';
}

}  // namespace qor::host
