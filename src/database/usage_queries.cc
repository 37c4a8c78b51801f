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

// The range as the per-host statements compare it: whole days, or moments when a bound has a time
// of day.
std::string rangeCondition(const DateRange& range) {
  const std::string start = range.start.sqlText();
  const std::string end = range.end.sqlText();
  return range.usesTimeOfDay()
             ? "datetime(log_datetime) BETWEEN datetime('" + start + "') AND datetime('" + end +
                   "')"
             : "date(log_datetime) BETWEEN date('" + start + "') AND date('" + end + "')";
}

// Replaces the markers in the order table, start, end in a single pass. Inserted text is not
// scanned again, so a %s inside a range text is not taken for a marker.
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

std::string deviceUsageStatement(const DateRange& range, bool byDay, DeviceTables tables,
                                 const char* customSortOrder, const char* customFilter) {
  // First the rows of each address and hardware address (and day), with the user's filter on the
  // stored rows as the per-host report applies it; only these few groups are then joined to the
  // devices. Joining every stored row would cost a look-up per row.
  std::string rows = std::string("SELECT host,mac rowmac,sum(in_mb) in_mb,sum(out_mb) out_mb,") +
                     "log_datetime" + (byDay ? ",date(log_datetime) day" : "") + " FROM " +
                     BANDWIDTH_USAGE_TABLENAME + " WHERE " + rangeCondition(range);
  if (customFilter != nullptr) {
    rows += " AND ";
    rows += customFilter;
  }
  rows += byDay ? " GROUP BY date(log_datetime),host,mac" : " GROUP BY host,mac";
  // A row's device: its own hardware address, else its address's, else none; the traffic without
  // a device and rows without a host have none whatever they hold.
  std::string devices =
      "SELECT g.*,CASE WHEN coalesce(host,'') IN ('','" + std::string(kTrafficWithoutDeviceHost) +
      "') THEN '' ELSE coalesce(nullif(lower(rowmac),'')," +
      (tables.addresses ? "nullif(lower(a.mac),'')," : "") + "'') END mac FROM (" + rows + ") g";
  if (tables.addresses) {
    devices += " LEFT JOIN deviceaddresses a ON a.address=g.host";
  }
  std::string sql = std::string("SELECT mac,min(host) host,") +
                    (tables.devices ? "(SELECT name FROM devices WHERE devices.mac=u.mac)" : "''") +
                    " name,sum(in_mb) inMB,sum(out_mb) outMB,sum(in_mb) + sum(out_mb) totalMB,"
                    "min(log_datetime) log_datetime" +
                    (byDay ? ",day" : "") + " FROM (" + devices + ") u GROUP BY " +
                    (byDay ? "day," : "") + "mac,CASE WHEN mac='' THEN host END ORDER BY " +
                    (byDay ? "day," : "");
  // As in the per-host report: the user's order as written, else the first reading in the range
  // (its earliest address's) and then the address.
  sql += customSortOrder != nullptr ? customSortOrder : "log_datetime,host";
  sql += ";";
  return sql;
}
