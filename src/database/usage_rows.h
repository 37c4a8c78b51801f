#pragma once

#include <string>
#include <vector>

#include "database/sqlite_handle.h"
#include "database/usage_queries.h"
#include "dates/date_range.h"

// One row of a report query, in bytes as stored: a host's total over the range, or over one day.
struct UsageRow {
  std::string day;  // "YYYY-MM-DD" for UsageQuery::kReportDays, else empty
  std::string host;
  double inBytes = 0;
  double outBytes = 0;
};

struct UsageRows {
  bool querySucceeded = false;
  std::vector<UsageRow> rows;
};

// The rows of one day: rows[first, first + count) of a kReportDays result, with their sums.
struct DayGroup {
  std::string day;
  std::size_t first = 0;
  std::size_t count = 0;
  double inBytes = 0;
  double outBytes = 0;
};

// Consecutive rows of the same day as one group each, in the rows' order.
std::vector<DayGroup> groupByDay(const std::vector<UsageRow>& rows);

// Runs the report statement of query (UsageQuery::kHostTotals or kReportDays, usageStatement)
// on db and keeps every row in the statement's order, hosts as stored (not cut), rows without a
// host left out. The statement is echoed ("Selecting SQL [...]") on the message stream when
// echoStatement is set; a failed query prints "SQL error: ..." there, and nothing after it, and
// keeps no rows.
UsageRows selectUsageRows(Database& db, const DateRange& range, UsageQuery query,
                          bool echoStatement, const char* customSortOrder,
                          const char* customFilter);
