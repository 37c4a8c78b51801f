#pragma once

#include <string>
#include <string_view>

inline constexpr const char* TODAYS_DATE_KEYWORD = "today";
inline constexpr const char* MONTHLY_PERIOD_STARTDATE_KEYWORD = "bw_startday=";

// Resolves an empty filter, "today", "today-N" or "bw_startday=N" into the local calendar date
// as "%Y%m%d", or "%Y-%m-%d" when withSeparators; any other text comes back unchanged. A day N
// beyond the end of its month stands for the month's last day. A keyword date outside the years
// 1-9999 is reported and the text comes back unchanged; when local time cannot be had, a keyword
// filter is reported and comes back empty.
std::string resolveDateKeywords(std::string_view filter, bool withSeparators);

// The same in place, on a 1024-byte buffer.
void ProcessSpecialDateParameter(char* pLogFileFilter, int bNeedSeparators);

// The day number of a "bw_startday=N" filter (letter case aside), or -1 when filter is not one.
// Digits only: anything else gives 0.
int monthlyStartDay(std::string_view filter);
