#pragma once

inline constexpr const char* TODAYS_DATE_KEYWORD = "today";
inline constexpr const char* MONTHLY_PERIOD_STARTDATE_KEYWORD = "bw_startday=";

// Resolves an empty filter, "today", "today-N" or "bw_startday=N" in place (1024-byte buffer)
// into the local calendar date as "%Y%m%d", or "%Y-%m-%d" when bNeedSeparators; any other text
// is left unchanged. A keyword date outside the years 1-9999 is reported and left unchanged;
// when local time cannot be had, a keyword filter is reported and emptied.
void ProcessSpecialDateParameter(char* pLogFileFilter, int bNeedSeparators);
