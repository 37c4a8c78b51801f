#pragma once

#include <string>
#include <vector>

#include "accounting/usage_row.h"
#include "database/sqlite_handle.h"
#include "database/usage_queries.h"
#include "dates/date_range.h"

struct UsageRows {
  bool querySucceeded = false;
  std::vector<UsageRow> rows;
};

// Runs the report statement of query (UsageQuery::kHostTotals or kReportDays, usageStatement)
// on db and keeps every row in the statement's order, hosts as stored (not cut), rows without a
// host left out. The statement is echoed ("Selecting SQL [...]") on the message stream when
// echoStatement is set; a failed query prints "SQL error: ..." there, and nothing after it, and
// keeps no rows.
UsageRows selectUsageRows(Database& db, const DateRange& range, UsageQuery query,
                          bool echoStatement, const char* customSortOrder,
                          const char* customFilter);
