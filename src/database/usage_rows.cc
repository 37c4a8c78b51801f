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

std::string columnText(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

}  // namespace

UsageRows selectUsageRows(Database& db, const DateRange& range, UsageQuery query,
                          bool echoStatement, const char* customSortOrder, const char* customFilter,
                          const char* place) {
  const std::string sql = usageStatement(range, query, customSortOrder, customFilter);
  if (echoStatement) {
    sayLine("Selecting SQL [%s]\n", sql.c_str());
  }
  UsageRows result;
  Statement statement(db, sql);
  int rc = statement.ok() ? SQLITE_ROW : SQLITE_ERROR;
  while (statement.ok() && (rc = statement.step()) == SQLITE_ROW) {
    sqlite3_stmt* row = statement.handle();
    UsageRow usage;
    usage.host = columnText(row, kHostColumn);
    if (usage.host.empty()) {
      ++result.rowsWithoutHost;
      continue;
    }
    // The sums are read as doubles, never through their text, which holds 15 digits.
    usage.inBytes = bytesOf(sqlite3_column_double(row, kInColumn));
    usage.outBytes = bytesOf(sqlite3_column_double(row, kOutColumn));
    if (query != UsageQuery::kHostTotals) {
      usage.day = columnText(row, kDayColumn);
    }
    if (query == UsageQuery::kHostDays) {
      usage.mac = columnText(row, kMacColumn);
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
