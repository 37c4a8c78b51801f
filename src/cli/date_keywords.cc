#include "cli/date_keywords.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string_view>

#include "cli/parameters.h"
#include "dates/date_values.h"
#include "platform/clock.h"
#include "platform/diagnostics.h"
#include "platform/text.h"

using namespace std::chrono;

namespace {

// Dates that can be written as YYYYMMDD and YYYY-MM-DD; anything else leaves the filter alone.
constexpr sys_days kFirstDay = year{1} / January / 1;
constexpr sys_days kLastDay = year{9999} / December / 31;

bool mentionsToday(std::string_view filter) {
  return filter.find(TODAYS_DATE_KEYWORD) != std::string_view::npos;
}

bool isMonthlyStart(std::string_view filter) {
  return startsWithIgnoreCase(filter, MONTHLY_PERIOD_STARTDATE_KEYWORD);
}

bool isMonthKeyword(std::string_view filter) {
  return filter == THIS_MONTH_KEYWORD || filter == LAST_MONTH_KEYWORD;
}

sys_days clampedDayOfMonth(year_month month, long long dayNumber) {
  const auto monthEnd = static_cast<long long>(static_cast<unsigned>((month / last).day()));
  const auto wanted = static_cast<unsigned>(std::min(dayNumber, monthEnd));
  return sys_days{month / day{wanted}};
}

// The first day of the billing period that today lies in, when periods start on day startDay
// (1-31) of each month, or on a shorter month's last day.
sys_days periodStart(const year_month_day& today, long long startDay) {
  const sys_days thisStart = clampedDayOfMonth(today.year() / today.month(), startDay);
  if (sys_days{today} >= thisStart) {
    return thisStart;
  }
  return clampedDayOfMonth(today.year() / today.month() - months{1}, startDay);
}

// "lastperiod=N" and "lastperiodend=N": the period before the current one.
std::optional<sys_days> lastPeriodDay(std::string_view filter, const year_month_day& today) {
  const std::string_view keyword = periodKeyword(filter);
  if (keyword != LAST_PERIOD_KEYWORD && keyword != LAST_PERIOD_END_KEYWORD) {
    return std::nullopt;
  }
  // The command line takes 1 to 31 only; other callers get the nearest of those.
  const long long startDay = std::clamp(leadingInt(filter.substr(keyword.size())), 1, 31);
  const sys_days currentStart = periodStart(today, startDay);
  if (keyword == LAST_PERIOD_END_KEYWORD) {
    return currentStart - days{1};
  }
  const year_month_day current{currentStart};
  return clampedDayOfMonth(current.year() / current.month() - months{1}, startDay);
}

std::optional<sys_days> monthDay(std::string_view filter, const year_month_day& today,
                                 DateBound bound) {
  if (!isMonthKeyword(filter)) {
    return std::nullopt;
  }
  year_month month = today.year() / today.month();
  if (filter == LAST_MONTH_KEYWORD) {
    month -= months{1};
  }
  return bound == DateBound::kStart ? sys_days{month / 1} : sys_days{month / last};
}

// The keyword date of a filter, or nullopt when the filter holds no keyword.
std::optional<sys_days> keywordDay(std::string_view filter, const year_month_day& today,
                                   DateBound bound) {
  if (filter.empty()) {
    return sys_days{today};
  }
  if (mentionsToday(filter)) {
    const std::size_t dash = filter.find('-');
    if (dash == std::string_view::npos) {
      return sys_days{today};
    }
    // A negative count moves forward ("today--2" is the day after tomorrow).
    const long long daysBack = leadingInt(filter.substr(dash + 1));
    return sys_days{today} - days{daysBack};
  }
  if (isMonthlyStart(filter)) {
    const long long startDay =
        leadingInt(filter.substr(std::strlen(MONTHLY_PERIOD_STARTDATE_KEYWORD)));
    if (startDay < 1) {
      // Day 0 and below count back from the month's first day, as the C calendar does.
      return normalisedDay(static_cast<int>(today.year()), static_cast<unsigned>(today.month()),
                           startDay);
    }
    return periodStart(today, startDay);
  }
  if (std::optional<sys_days> day = lastPeriodDay(filter, today)) {
    return day;
  }
  return monthDay(filter, today, bound);
}

static_assert(sizeof(days::rep) >= 8, "day counts of any int must not overflow");

long long secondsOf(sys_days day) {
  return static_cast<long long>(day.time_since_epoch().count()) * 86400LL;
}

}  // namespace

std::string resolveDateKeywords(std::string_view filter, bool withSeparators, DateBound bound) {
  const std::time_t now = currentTime();
  const std::optional<year_month_day> today = localDateOf(now);
  if (!today) {
    reportDiagnostic(
        "[%s] Invalid date conversion value specified, returned NULL for tm_now : [%lld]",
        "ProcessSpecialDateParameter", static_cast<long long>(now));
    // With no today to write, a keyword filter is emptied so that its reader refuses it rather
    // than reading the keyword's letters as a date.
    if (filter.empty() || mentionsToday(filter) || !periodKeyword(filter).empty() ||
        isMonthKeyword(filter)) {
      return {};
    }
    return std::string(filter);
  }

  const std::optional<sys_days> resolved = keywordDay(filter, *today, bound);
  if (!resolved) {
    return std::string(filter);
  }
  if (*resolved < kFirstDay || *resolved > kLastDay) {
    const std::string text(filter);
    reportDiagnostic("Invalid logfilter specified [%s] returned: [%lld]", text.c_str(),
                     secondsOf(*resolved));
    return text;
  }
  char written[16];
  formatDate(year_month_day{*resolved}, withSeparators, written, sizeof written);
  return written;
}

void ProcessSpecialDateParameter(char* pLogFileFilter, int bNeedSeparators) {
  if (pLogFileFilter == nullptr) {
    return;
  }
  const std::string resolved = resolveDateKeywords(pLogFileFilter, bNeedSeparators != 0);
  copyText(std::span<char>(pLogFileFilter, kParameterBufferSize), resolved);
}

std::string_view periodKeyword(std::string_view filter) {
  if (isMonthlyStart(filter)) {
    return MONTHLY_PERIOD_STARTDATE_KEYWORD;
  }
  for (const std::string_view keyword : {LAST_PERIOD_KEYWORD, LAST_PERIOD_END_KEYWORD}) {
    if (filter.starts_with(keyword)) {
      return keyword;
    }
  }
  return {};
}

int monthlyStartDay(std::string_view filter) {
  const std::string_view keyword = periodKeyword(filter);
  if (keyword.empty()) {
    return -1;
  }
  const std::string_view number = filter.substr(keyword.size());
  if (number.empty() || number.size() > 2 ||
      number.find_first_not_of("0123456789") != std::string_view::npos) {
    return 0;
  }
  return leadingInt(number);
}
