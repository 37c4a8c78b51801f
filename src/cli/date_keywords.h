#pragma once

#include <string>
#include <string_view>

inline constexpr const char* TODAYS_DATE_KEYWORD = "today";
inline constexpr const char* MONTHLY_PERIOD_STARTDATE_KEYWORD = "bw_startday=";
inline constexpr const char* LAST_PERIOD_KEYWORD = "lastperiod=";
inline constexpr const char* LAST_PERIOD_END_KEYWORD = "lastperiodend=";
inline constexpr const char* THIS_MONTH_KEYWORD = "thismonth";
inline constexpr const char* LAST_MONTH_KEYWORD = "lastmonth";

// Which end of a range a filter gives: "thismonth" and "lastmonth" start on the month's first
// day and end on its last.
enum class DateBound { kStart, kEnd };

// Resolves an empty filter, "today", "today-N", "bw_startday=N" (the current billing period's
// first day), "lastperiod=N" and "lastperiodend=N" (the first and last day of the billing
// period before it), "thismonth" or "lastmonth" into the local calendar date as "%Y%m%d", or
// "%Y-%m-%d" when withSeparators; any other text comes back unchanged. The keywords added after
// "bw_startday=" are case-sensitive, like "today". A day N beyond the end of its month stands
// for the month's last day. A keyword date outside the years 1-9999 is reported and the text
// comes back unchanged; when local time cannot be had, a keyword filter is reported and comes
// back empty.
std::string resolveDateKeywords(std::string_view filter, bool withSeparators,
                                DateBound bound = DateBound::kStart);

// The same in place, on a 1024-byte buffer.
void ProcessSpecialDateParameter(char* pLogFileFilter, int bNeedSeparators);

// The keyword of a filter that takes a billing period's start day ("bw_startday=", letter case
// aside, "lastperiod=" or "lastperiodend="), or empty when filter has none.
std::string_view periodKeyword(std::string_view filter);

// The day number of such a filter, or -1 when filter is not one. One or two digits only:
// anything else gives 0.
int monthlyStartDay(std::string_view filter);
