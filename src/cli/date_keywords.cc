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

sys_days clampedDayOfMonth(year_month month, long long dayNumber) {
  const auto monthEnd = static_cast<long long>(static_cast<unsigned>((month / last).day()));
  const auto wanted = static_cast<unsigned>(std::min(dayNumber, monthEnd));
  return sys_days{month / day{wanted}};
}

// The keyword date of a filter, or nullopt when the filter holds no keyword.
std::optional<sys_days> keywordDay(std::string_view filter, const year_month_day& today) {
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
    // The period starts on day N of each month, or on its last day when the month is shorter.
    const sys_days thisStart = clampedDayOfMonth(today.year() / today.month(), startDay);
    if (sys_days{today} >= thisStart) {
      return thisStart;
    }
    return clampedDayOfMonth(today.year() / today.month() - months{1}, startDay);
  }
  return std::nullopt;
}

static_assert(sizeof(days::rep) >= 8, "day counts of any int must not overflow");

long long secondsOf(sys_days day) {
  return static_cast<long long>(day.time_since_epoch().count()) * 86400LL;
}

}  // namespace

std::string resolveDateKeywords(std::string_view filter, bool withSeparators) {
  const std::time_t now = currentTime();
  const std::optional<year_month_day> today = localDateOf(now);
  if (!today) {
    reportDiagnostic(
        "[%s] Invalid date conversion value specified, returned NULL for tm_now : [%lld]",
        "ProcessSpecialDateParameter", static_cast<long long>(now));
    // With no today to write, a keyword filter is emptied so that its reader refuses it rather
    // than reading the keyword's letters as a date.
    if (filter.empty() || mentionsToday(filter) || isMonthlyStart(filter)) {
      return {};
    }
    return std::string(filter);
  }

  const std::optional<sys_days> resolved = keywordDay(filter, *today);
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

int monthlyStartDay(std::string_view filter) {
  if (!isMonthlyStart(filter)) {
    return -1;
  }
  const std::string_view number = filter.substr(std::strlen(MONTHLY_PERIOD_STARTDATE_KEYWORD));
  if (number.empty() || number.size() > 2 ||
      number.find_first_not_of("0123456789") != std::string_view::npos) {
    return 0;
  }
  return leadingInt(number);
}
