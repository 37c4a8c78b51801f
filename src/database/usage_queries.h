#pragma once

#include <string>

#include "dates/date_range.h"

// One total per host over the whole range (the reports), one per host and day (the summarise,
// always over whole days, with the host's hardware address), or one per host and day over the
// report's own bounds, in date order (the reports by day). The columns are host, inMB, outMB,
// totalMB, then the day (kHostDays, kReportDays) and max(mac) (kHostDays). The amounts are bytes
// whatever the names say.
enum class UsageQuery { kHostTotals, kHostDays, kReportDays };

// The SELECT statement of a query over the range, with the user's filter and sort order (SQL
// fragments, appended as written; null for none).
std::string usageStatement(const DateRange& range, UsageQuery query, const char* customSortOrder,
                           const char* customFilter);
