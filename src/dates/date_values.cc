/*
 * Converts between the date texts, YYYYMMDD numbers, time_t moments and chrono dates that stand
 * for days and times. Input is cut into fields by position and then goes one of two ways: through
 * the calendar arithmetic of normalisedDay when a day is wanted, or through mktime when a moment
 * in local time is wanted. Short or out-of-range input is reported, but the conversion carries on
 * with missing fields as 0, so a result does not prove that the input was well formed.
 */
#include "dates/date_values.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/clock.h"
#include "platform/diagnostics.h"
#include "platform/text.h"

using namespace std::chrono;

namespace {

// Reads characters [first, last] of text as a decimal number; positions past the end are missing.
long long fieldAt(std::string_view text, std::size_t first, std::size_t last) {
  // substr throws when its start lies beyond the end, so a missing field is answered here; one cut
  // short by the end is read from the characters it has.
  if (first >= text.size()) {
    return 0;
  }
  return leadingInt(text.substr(first, last - first + 1));
}

// Fields as read, not yet normalised: month and day may be 0 or beyond the calendar until
// normalisedDay folds them.
struct DateFields {
  long long year = 0;
  long long month = 0;
  long long day = 0;
};

DateFields fieldsOfDateValue(DateValue value, std::string_view functionName, const char* label) {
  // Eight digits, the usual case, split by arithmetic exactly as by their text: an archive scan
  // asks this twice per file.
  if (value >= 10000000 && value <= 99999999) {
    // 20240315 gives 2024, then 202403 % 100 = 3, then 15.
    return {static_cast<long long>(value / 10000), static_cast<long long>(value / 100 % 100),
            static_cast<long long>(value % 100)};
  }
  // Other lengths are split by text position: 202403151 gives 2024, 3 and 15 and drops the ninth
  // digit, while 202403 is reported and goes on with day 0.
  char text[50];
  std::snprintf(text, sizeof text, "%" PRIu64, value);
  if (std::strlen(text) <= 7) {
    reportDiagnostic("In [%.*s] Invalid date(s) specified %s [%s]",
                     static_cast<int>(functionName.size()), functionName.data(), label, text);
  }
  const std::string_view view(text);
  return {fieldAt(view, 0, 3), fieldAt(view, 4, 5), fieldAt(view, 6, 7)};
}

// Years outside this range cannot be written as YYYY; clamping keeps chrono inside its domain.
constexpr long long kMinYear = -30000;
constexpr long long kMaxYear = 30000;

}  // namespace

// Counts whole months from year 0 so that any month number folds into a year and a month, then
// adds the day as an offset from the first. For 2024, 14, 31 the count is 24301, which is February
// 2025, and 30 days after its first is 3 March 2025. Day 0 gives the last day of the month before.
sys_days normalisedDay(long long year, long long month, long long day) {
  // Month overflow moves the year, day overflow moves the month, as the C calendar does.
  long long months = year * 12 + (month - 1);
  // Integer division truncates toward zero, so a negative count is rounded down by hand: -1 gives
  // year -1 and month 12, where plain division would give year 0 and month 0.
  long long y = months >= 0 ? months / 12 : -((-months + 11) / 12);
  long long m = months - y * 12 + 1;
  // The month is worked out before the clamp, so it stays within 1 to 12 even when the year is
  // cut.
  y = std::clamp(y, kMinYear, kMaxYear);
  const sys_days first =
      year_month_day{std::chrono::year{static_cast<int>(y)},
                     std::chrono::month{static_cast<unsigned>(m)}, std::chrono::day{1}};
  return first + days{day - 1};
}

DateValue toDateValue(year_month_day date) {
  const int y = static_cast<int>(date.year());
  // The result is unsigned, so a year before 0 has no form here and becomes 0.
  if (y < 0) {
    return 0;
  }
  return static_cast<DateValue>(y) * 10000 + static_cast<unsigned>(date.month()) * 100 +
         static_cast<unsigned>(date.day());
}

// A number that is no real date still yields one: 20240230 becomes 1 March 2024.
year_month_day fromDateValue(DateValue value) {
  return year_month_day{normalisedDay(static_cast<long long>(value / 10000),
                                      static_cast<long long>(value / 100 % 100),
                                      static_cast<long long>(value % 100))};
}

std::optional<year_month_day> localDateOf(std::time_t t) {
  std::tm local{};
  if (!toLocalTime(t, local)) {
    return std::nullopt;
  }
  return year_month_day{normalisedDay(local.tm_year + 1900LL, local.tm_mon + 1LL, local.tm_mday)};
}

void formatDate(year_month_day date, bool withSeparators, char* out, std::size_t size) {
  // The plain form of a four-digit year takes 9 bytes with its terminator; in a smaller buffer the
  // text is cut, not written past the end.
  std::snprintf(out, size, withSeparators ? "%04d-%02u-%02u" : "%04d%02u%02u",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()));
}

std::time_t getDateTimeValueFromString(const char* base_date) {
  const std::string_view text(base_date ? base_date : "");
  if (text.size() <= 9) {
    reportDiagnostic("In [%s] Invalid date(s) specified base_date [%s]",
                     "getDateTimeValueFromString", base_date ? base_date : "");
  }
  std::tm broken{};
  // Left at 0, the flag would declare standard time, and mktime would place a summer time an hour
  // off.
  broken.tm_isdst = -1;
  broken.tm_year = static_cast<int>(fieldAt(text, 0, 3) - 1900);
  broken.tm_mon = static_cast<int>(fieldAt(text, 5, 6) - 1);
  broken.tm_mday = static_cast<int>(fieldAt(text, 8, 9));
  // Hour and minute are read together, from 16 characters on, so "2024-03-15 07" counts as
  // midnight.
  if (text.size() > 15) {
    broken.tm_hour = static_cast<int>(fieldAt(text, 11, 12));
    broken.tm_min = static_cast<int>(fieldAt(text, 14, 15));
  }
  if (text.size() > 18) {
    broken.tm_sec = static_cast<int>(fieldAt(text, 17, 18));
  }
  const std::time_t t = std::mktime(&broken);
  // A negative value is either mktime's failure result or a real moment before 1970; both are
  // reported and returned alike.
  if (t < 0) {
    reportDiagnostic("[%s] Invalid date conversion value specified, returned: [%lld]",
                     "getDateTimeValueFromString", static_cast<long long>(t));
  }
  return t;
}

DateValue getDateValue(const char* base_date) {
  const std::string_view text(base_date ? base_date : "");
  if (text.size() <= 9) {
    reportDiagnostic("In [%s] Invalid date(s) specified base_date [%s]",
                     "getDateTimeValueFromString", base_date ? base_date : "");
  }
  // The day comes from calendar arithmetic, not from a round trip through local time, so that
  // 1970-01-01 stays 19700101 east of Greenwich and a summer-time change cannot move a day.
  const sys_days day = normalisedDay(fieldAt(text, 0, 3), fieldAt(text, 5, 6), fieldAt(text, 8, 9));
  // An empty or null text has all fields 0, which normalise to 30 November of year -1, so the
  // result is 0.
  return toDateValue(year_month_day{day});
}

std::time_t getDateTimeValue(const char* pMonth, int dayOfMonth, const char* pTime) {
  const std::string_view month(pMonth ? pMonth : "");
  if (month.size() <= 2) {
    reportDiagnostic("In [%s] Invalid date specified pMonth [%s]", "getDateTimeValue",
                     pMonth ? pMonth : "");
  }
  // The check does not stop the conversion. Day 31 of "apr" passes it and mktime makes it 1 May;
  // day 0 is reported and becomes the last day of the month before.
  if (dayOfMonth <= 0 || dayOfMonth >= 32) {
    reportDiagnostic("In [%s] Invalid date specified dayOfMonth [%d]", "getDateTimeValue",
                     dayOfMonth);
  }
  const std::time_t now = currentTime();
  std::tm nowTm{};
  if (!toLocalTime(now, nowTm)) {
    reportDiagnostic(
        "[%s] Invalid date conversion value specified, returned NULL for nowTm : [%lld]",
        "getDateTimeValue", static_cast<long long>(now));
    return -1;
  }
  std::tm broken{};
  broken.tm_year = nowTm.tm_year;
  // Left to the calendar: copying the current moment's flag would shift a winter time read in
  // summer by an hour, and can move it to the day before.
  broken.tm_isdst = -1;
  static constexpr const char* kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                            "jul", "aug", "sep", "oct", "nov", "dec"};
  int monthIndex = -1;
  for (int i = 0; i < 12; ++i) {
    if (equalsIgnoreCase(month, kMonths[i])) {
      monthIndex = i;
      break;
    }
  }
  // The whole word has to match, so "April" ends up here too and is taken as January after the
  // report.
  if (monthIndex < 0) {
    reportDiagnostic("[%s] Invalid date conversion value specified, returned NULL for now : [%lld]",
                     "getDateTimeValue", static_cast<long long>(now));
    monthIndex = 0;
  }
  broken.tm_mon = monthIndex;
  broken.tm_mday = dayOfMonth;
  if (pTime != nullptr) {
    const std::string_view time(pTime);
    // No length is required here: "07:30" leaves the second at 0.
    broken.tm_hour = static_cast<int>(fieldAt(time, 0, 1));
    broken.tm_min = static_cast<int>(fieldAt(time, 3, 4));
    broken.tm_sec = static_cast<int>(fieldAt(time, 6, 7));
  }
  const std::time_t t = std::mktime(&broken);
  if (t < 0) {
    reportDiagnostic("[%s] Invalid date/time conversion value specified, returned: [%lld]",
                     "getDateTimeValue", static_cast<long long>(t));
  }
  return t;
}

int GetDayIndex(DateValue base_date, DateValue current_date) {
  // Equal values skip the split, so a malformed number compared with itself gives 0 without a
  // report.
  if (base_date == current_date) {
    return 0;
  }
  const DateFields base = fieldsOfDateValue(base_date, "GetDayIndex", "szBase");
  const DateFields current = fieldsOfDateValue(current_date, "GetDayIndex", "szCurrent");
  // Subtracts day counts, not the numbers: 20240228 to 20240301 is 2 days, although the numbers
  // differ by 73.
  const auto distance = (normalisedDay(current.year, current.month, current.day) -
                         normalisedDay(base.year, base.month, base.day))
                            .count();
  // The day before the base shares index 0 with it, so a negative index means at least two days
  // before.
  if (distance == -1) {
    return 0;
  }
  return static_cast<int>(std::clamp<long long>(distance, INT32_MIN, INT32_MAX));
}

std::tm modifyDateValueByDays(DateValue base_date, int iAddDays) {
  char text[50];
  std::snprintf(text, sizeof text, "%" PRIu64, base_date);
  const std::string_view view(text);
  // Adding to a day count needs no special case for month ends or leap days: 20240228 plus 2 is 1
  // March 2024.
  const sys_days day =
      normalisedDay(fieldAt(view, 0, 3), fieldAt(view, 4, 5), fieldAt(view, 6, 7)) + days{iAddDays};
  const year_month_day date{day};
  const weekday wd{day};
  const sys_days jan1 = year_month_day{date.year(), January, std::chrono::day{1}};

  std::tm result{};
  result.tm_year = static_cast<int>(date.year()) - 1900;
  result.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
  result.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
  result.tm_wday = static_cast<int>(wd.c_encoding());
  // Counted from 0 on 1 January, so 1 March 2024 gives 60.
  result.tm_yday = static_cast<int>((day - jan1).count());
  result.tm_isdst = -1;

  // The date itself is settled above; the calendar is asked only for the zone fields.
  std::tm probe = result;
  // mktime rewrites its argument and may move the hour where a clock change skips midnight; the
  // copy keeps result at 00:00.
  const std::time_t t = std::mktime(&probe);
  if (t != -1) {
    result.tm_isdst = probe.tm_isdst;
    result.tm_gmtoff = probe.tm_gmtoff;
    result.tm_zone = probe.tm_zone;
  } else if (day >= sys_days{1970y / January / 2}) {
    // The midnight of an earlier date can lie before the epoch, so a -1 is reported only from 2
    // January 1970 on.
    reportDiagnostic(
        "In [%s] Invalid date conversion value specified, adding [%d] returned: [%lld]",
        "modifyDateValueByDays", iAddDays, static_cast<long long>(t));
  }
  // After a failed mktime the flag is still -1; 0 gives readers a definite value, with tm_gmtoff
  // left at 0 and tm_zone null.
  if (result.tm_isdst < 0) {
    result.tm_isdst = 0;
  }
  return result;
}
