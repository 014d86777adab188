/*
 * Turns a day count into whole seconds, splits these into a day and a time of day, and converts
 * the day to a calendar date with integer arithmetic.
 */
#include "qords/values/client_date.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace qor::qords {

namespace {

// Days from 1 March of year 0 to 1970-01-01 and back (Howard Hinnant's
// civil-date algorithm), so no time zone or C library limits apply.
void civilFromDays(int64_t days, int64_t* year, unsigned* month, unsigned* day) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Years are counted from 1 March here, which puts the leap day last: day 306 gives index 10,
  // January, of the next calendar year.
  const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
  *day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  *month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  *year = static_cast<int64_t>(yearOfEra) + era * 400 + (*month <= 2 ? 1 : 0);
}

}  // namespace

std::string dateTimeText(double date) {
  if (date == 0 || !std::isfinite(date)) return "";
  constexpr int64_t kDays1899To1970 = 25569;
  // Rounding comes before the split so that it can carry into the day: 0.999999 becomes 86400
  // seconds, the next midnight, not 23:59:60.
  const int64_t seconds = std::llround(date * 86400.0);
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  // Division truncates toward zero, so a negative rest is moved into the day before: -0.25 gives
  // 18:00:00 on 1899-12-29.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  int64_t year = 0;
  unsigned month = 0, day = 0;
  civilFromDays(days - kDays1899To1970, &year, &month, &day);
  char text[48];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02lld:%02lld:%02lld",
                static_cast<long long>(year), month, day, static_cast<long long>(rest / 3600),
                static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
  return text;
}

}  // namespace qor::qords
