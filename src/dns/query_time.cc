#include "dns/query_time.h"

#include <chrono>
#include <tuple>

#include "platform/clock.h"

namespace {

using std::chrono::sys_days;
using std::chrono::year_month_day;

std::optional<year_month_day> calendarDate(int year, int month, int day) {
  const year_month_day date{std::chrono::year{year},
                            std::chrono::month{static_cast<unsigned>(month)},
                            std::chrono::day{static_cast<unsigned>(day)}};
  if (!date.ok()) {
    return std::nullopt;
  }
  return date;
}

}  // namespace

QueryTimes::QueryTimes(std::time_t now) {
  haveNow_ = toLocalTime(now, now_) && toLocalTime(now + 24 * 60 * 60, limit_);
}

int QueryTimes::yearFor(const LogStamp& stamp) const {
  if (stamp.year != 0) {
    return stamp.year;
  }
  const int year = now_.tm_year + 1900;
  // When tomorrow is already next year, no date of this year lies more than a day ahead.
  if (limit_.tm_year != now_.tm_year) {
    return year;
  }
  const auto line = std::tie(stamp.month, stamp.day, stamp.hour, stamp.minute, stamp.second);
  const int limitMonth = limit_.tm_mon + 1;
  const auto limit =
      std::tie(limitMonth, limit_.tm_mday, limit_.tm_hour, limit_.tm_min, limit_.tm_sec);
  return line > limit ? year - 1 : year;
}

std::optional<std::time_t> QueryTimes::localMinute(int year, int month, int day, int hour,
                                                   int minute) {
  Entry& entry = hour == 0 && minute == 0 ? midnight_ : minute_;
  if (entry.year != year || entry.month != month || entry.day != day || entry.hour != hour ||
      entry.minute != minute) {
    std::tm broken{};
    broken.tm_year = year - 1900;
    broken.tm_mon = month - 1;
    broken.tm_mday = day;
    broken.tm_hour = hour;
    broken.tm_min = minute;
    broken.tm_isdst = -1;  // the calendar decides daylight saving
    const std::time_t t = std::mktime(&broken);
    entry =
        Entry{year, month,  day,
              hour, minute, t == static_cast<std::time_t>(-1) ? std::nullopt : std::optional(t)};
  }
  return entry.value;
}

std::optional<QueryTimes::Times> QueryTimes::convert(const LogStamp& stamp) {
  if (stamp.year == 0 && !haveNow_) {
    return std::nullopt;
  }
  const int year = yearFor(stamp);
  const auto date = calendarDate(year, stamp.month, stamp.day);
  if (!date) {
    return std::nullopt;
  }
  if (stamp.offsetMinutes) {
    const long long utc =
        static_cast<long long>(sys_days{*date}.time_since_epoch().count()) * 86400 +
        stamp.hour * 3600LL + stamp.minute * 60LL + stamp.second - *stamp.offsetMinutes * 60LL;
    const auto t = static_cast<std::time_t>(utc);
    std::tm local{};
    if (!toLocalTime(t, local)) {
      return std::nullopt;
    }
    const auto start = localMinute(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, 0, 0);
    if (!start) {
      return std::nullopt;
    }
    return Times{t, *start};
  }
  const auto minute = localMinute(year, stamp.month, stamp.day, stamp.hour, stamp.minute);
  const auto start = localMinute(year, stamp.month, stamp.day, 0, 0);
  if (!minute || !start) {
    return std::nullopt;
  }
  return Times{*minute + stamp.second, *start};
}
