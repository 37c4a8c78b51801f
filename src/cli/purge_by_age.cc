#include "cli/purge_by_age.h"

#include <chrono>
#include <cstdio>

#include "cli/exit.h"
#include "platform/clock.h"
#include "platform/console.h"

using namespace std::chrono;

std::optional<PurgeRange> purgeRangeForAge(int days) {
  if (days <= 0) {
    return std::nullopt;
  }
  const std::optional<year_month_day> today = localDateOf(currentTime());
  if (!today) {
    return std::nullopt;
  }
  // By calendar arithmetic: a date text read by position would turn a year before 1000 into
  // seven digits and another range altogether.
  constexpr sys_days kEpochDay = year{1970} / January / 1;
  const sys_days lastDay = sys_days{*today} - std::chrono::days{days};
  if (lastDay < kEpochDay) {
    return std::nullopt;
  }
  return PurgeRange{toDateValue(year_month_day{kEpochDay}), toDateValue(year_month_day{lastDay})};
}

bool purgeByAge(int days, const std::string& database, PurgeFunction remove,
                const char* functionName) {
  const std::optional<PurgeRange> range = purgeRangeForAge(days);
  if (!range) {
    return true;
  }
  sayLine("calling %s to PURGE old records with date range [%llu] - [%llu]\n", functionName,
          static_cast<unsigned long long>(range->start),
          static_cast<unsigned long long>(range->end));
  const PurgeOutcome outcome = remove(database.c_str(), range->start, range->end);
  if (!outcome.fileOpened) {
    // As for every command whose file cannot be opened: the failure line is the run's last, and
    // the status is 1 whatever came before.
    endProcess(1);
  }
  sayLine("Total old rows deleted: [%d]\n", outcome.rowsDeleted);
  return outcome.succeeded;
}
