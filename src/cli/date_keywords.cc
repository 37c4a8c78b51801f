#include "cli/date_keywords.h"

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
    const long long todayDay = static_cast<unsigned>(today.day());
    const long long y = static_cast<int>(today.year());
    const long long m = static_cast<unsigned>(today.month());
    if (todayDay < startDay) {
      return normalisedDay(y, m - 1, startDay);
    }
    if (todayDay > startDay) {
      return normalisedDay(y, m, startDay);
    }
    return sys_days{today};
  }
  return std::nullopt;
}

static_assert(sizeof(days::rep) >= 8, "day counts of any int must not overflow");

long long secondsOf(sys_days day) {
  return static_cast<long long>(day.time_since_epoch().count()) * 86400LL;
}

}  // namespace

void ProcessSpecialDateParameter(char* pLogFileFilter, int bNeedSeparators) {
  if (pLogFileFilter == nullptr) {
    return;
  }
  const std::string_view filter(pLogFileFilter);
  const std::time_t now = currentTime();
  const std::optional<year_month_day> today = localDateOf(now);
  if (!today) {
    reportDiagnostic(
        "[%s] Invalid date conversion value specified, returned NULL for tm_now : [%lld]",
        "ProcessSpecialDateParameter", static_cast<long long>(now));
    // With no today to write, a keyword filter is emptied so that its reader refuses it rather
    // than reading the keyword's letters as a date.
    if (mentionsToday(filter) || isMonthlyStart(filter)) {
      pLogFileFilter[0] = '\0';
    }
    return;
  }

  const std::optional<sys_days> day = keywordDay(filter, *today);
  if (!day) {
    return;
  }
  if (*day < kFirstDay || *day > kLastDay) {
    reportDiagnostic("Invalid logfilter specified [%s] returned: [%lld]", pLogFileFilter,
                     secondsOf(*day));
    return;
  }
  char resolved[16];
  formatDate(year_month_day{*day}, bNeedSeparators != 0, resolved, sizeof resolved);
  copyText(std::span<char>(pLogFileFilter, kParameterBufferSize), resolved);
}
