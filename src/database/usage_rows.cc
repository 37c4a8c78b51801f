#include "database/usage_rows.h"

#include "database/schema.h"
#include "platform/console.h"
#include "platform/diagnostics.h"

namespace {

constexpr int kHostColumn = 0;
constexpr int kInColumn = 1;
constexpr int kOutColumn = 2;
constexpr int kDayColumn = 4;
constexpr int kMacColumn = 5;

// The device statement's columns (deviceUsageStatement).
constexpr int kDeviceMacColumn = 0;
constexpr int kDeviceHostColumn = 1;
constexpr int kDeviceNameColumn = 2;
constexpr int kDeviceInColumn = 3;
constexpr int kDeviceOutColumn = 4;
constexpr int kDeviceDayColumn = 7;

// A statement's rows, each made by read (false: a row without a host, left out and counted).
template <typename ReadRow>
UsageRows readRows(Database& db, const std::string& sql, bool echoStatement, const char* place,
                   ReadRow read) {
  if (echoStatement) {
    sayLine("Selecting SQL [%s]\n", sql.c_str());
  }
  UsageRows result;
  Statement statement(db, sql);
  int rc = statement.ok() ? SQLITE_ROW : SQLITE_ERROR;
  while (statement.ok() && (rc = statement.step()) == SQLITE_ROW) {
    UsageRow usage;
    if (!read(statement, usage, result)) {
      ++result.rowsWithoutHost;
      continue;
    }
    result.rows.push_back(std::move(usage));
  }
  result.querySucceeded = rc == SQLITE_DONE;
  if (!result.querySucceeded) {
    result.rows.clear();
    sayLine("SQL error: %s\n", withSchemaHint(statement.error()).c_str());
    return result;
  }
  if (result.rowsWithoutHost > 0) {
    reportDiagnostic("In [%s] %d rows without a host left out", place, result.rowsWithoutHost);
  }
  return result;
}

bool hasTable(Database& db, const char* name) {
  Statement statement(db, "SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1;");
  statement.bindText(1, name);
  return statement.ok() && statement.step() == SQLITE_ROW;
}

}  // namespace

UsageRows selectUsageRows(Database& db, const DateRange& range, UsageQuery query,
                          bool echoStatement, const char* customSortOrder, const char* customFilter,
                          const char* place) {
  const std::string sql = usageStatement(range, query, customSortOrder, customFilter);
  return readRows(db, sql, echoStatement, place,
                  [query](Statement& row, UsageRow& usage, UsageRows&) {
                    usage.host = row.text(kHostColumn);
                    if (usage.host.empty()) {
                      return false;
                    }
                    // The sums are read as doubles, never through their text, which holds 15
                    // digits.
                    usage.inBytes = bytesOf(sqlite3_column_double(row.handle(), kInColumn));
                    usage.outBytes = bytesOf(sqlite3_column_double(row.handle(), kOutColumn));
                    if (query != UsageQuery::kHostTotals) {
                      usage.day = row.text(kDayColumn);
                    }
                    if (query == UsageQuery::kHostDays) {
                      usage.mac = row.text(kMacColumn);
                    }
                    return true;
                  });
}

UsageRows selectDeviceRows(Database& db, const DateRange& range, bool byDay, bool echoStatement,
                           const char* customSortOrder, const char* customFilter,
                           const char* place) {
  const DeviceTables tables{hasTable(db, "deviceaddresses"), hasTable(db, "devices")};
  const std::string sql = deviceUsageStatement(range, byDay, tables, customSortOrder, customFilter);
  return readRows(db, sql, echoStatement, place,
                  [byDay](Statement& row, UsageRow& usage, UsageRows& result) {
                    usage.mac = row.text(kDeviceMacColumn);
                    usage.host = row.text(kDeviceHostColumn);
                    if (usage.mac.empty() && usage.host.empty()) {
                      return false;
                    }
                    usage.inBytes = bytesOf(sqlite3_column_double(row.handle(), kDeviceInColumn));
                    usage.outBytes = bytesOf(sqlite3_column_double(row.handle(), kDeviceOutColumn));
                    if (byDay) {
                      usage.day = row.text(kDeviceDayColumn);
                    }
                    if (!usage.mac.empty()) {
                      result.deviceNames[usage.mac] = row.text(kDeviceNameColumn);
                    }
                    return true;
                  });
}
