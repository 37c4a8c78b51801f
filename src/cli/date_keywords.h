#pragma once

inline constexpr const char* TODAYS_DATE_KEYWORD = "today";
inline constexpr const char* MONTHLY_PERIOD_STARTDATE_KEYWORD = "bw_startday=";

// Resolves an empty filter, "today", "today-N" or "bw_startday=N" in place (1024-byte buffer)
// into "%Y%m%d", or "%Y-%m-%d" when bNeedSeparators; any other text is left unchanged.
void ProcessSpecialDateParameter(char* pLogFileFilter, int bNeedSeparators);
