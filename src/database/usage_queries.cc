#include "database/usage_queries.h"

#include <string>
#include <string_view>

#include "database/bandwidth_table.h"

namespace {

// Summarise statements compare whole days whatever the range texts hold.
std::string baseStatement(UsageQuery query, bool bUseDateOnly) {
  if (query == UsageQuery::kHostDays) {
    return bUseDateOnly ? "SELECT host,sum(in_mb) inMB,sum(out_mb) outMB, sum(in_mb) + sum(out_mb) "
                          "totalMB,date(log_datetime),max(mac) FROM %s WHERE date(log_datetime) "
                          "BETWEEN date('%s') AND date('%s')"
                        : "SELECT host,sum(in_mb) inMB, sum(out_mb) outMB, sum(in_mb) + "
                          "sum(out_mb) totalMB, date(log_datetime),max(mac) FROM %s WHERE "
                          "date(log_datetime) BETWEEN date('%s') AND date('%s')";
  }
  return bUseDateOnly ? "SELECT host,sum(in_mb) inMB,sum(out_mb) outMB, sum(in_mb) + sum(out_mb) "
                        "totalMB FROM %s WHERE date(log_datetime) BETWEEN date('%s') AND "
                        "date('%s')"
                      : "SELECT host,sum(in_mb) inMB, sum(out_mb) outMB, sum(in_mb) + "
                        "sum(out_mb) totalMB FROM %s WHERE datetime(log_datetime) BETWEEN "
                        "datetime('%s') AND datetime('%s')";
}

std::string fillStatement(const std::string& pattern, const std::string& start,
                          const std::string& end) {
  const std::string_view values[] = {BANDWIDTH_USAGE_TABLENAME, start, end};
  std::string result;
  std::size_t next = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern.compare(i, 2, "%s") == 0 && next < 3) {
      result += values[next++];
      ++i;
    } else {
      result += pattern[i];
    }
  }
  return result;
}

}  // namespace

std::string usageStatement(const DateRange& range, UsageQuery query, const char* customSortOrder,
                           const char* customFilter) {
  // A report by day keeps the report's own bounds (days, or moments when a bound has a time of
  // day); the summarise always works on whole days.
  const bool byDayForReport = query == UsageQuery::kReportDays;
  const UsageQuery shape = byDayForReport ? UsageQuery::kHostTotals : query;
  std::string sql = fillStatement(baseStatement(shape, !range.usesTimeOfDay()),
                                  range.start.sqlText(), range.end.sqlText());
  if (byDayForReport) {
    sql.insert(sql.find(" FROM "), ", date(log_datetime) day");
  }
  // The fragments are the user's own SQL on the user's own file, appended as written.
  if (customFilter != nullptr) {
    sql += " AND ";
    sql += customFilter;
  }
  sql += " GROUP BY ";
  sql += query == UsageQuery::kHostTotals ? "host" : "date(log_datetime),host";
  sql += " ORDER BY ";
  if (byDayForReport) {
    sql += "date(log_datetime),";  // days in date order, hosts in the report's order within each
  }
  sql += customSortOrder != nullptr ? customSortOrder : "log_datetime,host";
  sql += ";";
  return sql;
}
