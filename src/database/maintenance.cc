#include "database/maintenance.h"

#include <cstdio>
#include <ctime>
#include <string>

#include "database/bandwidth_table.h"
#include "database/bandwidth_writer.h"
#include "database/schema.h"
#include "database/usage_queries.h"
#include "platform/console.h"
#include "platform/exit.h"
#include "platform/text.h"

namespace {

std::string dayText(DateValue value) {
  std::tm day = modifyDateValueByDays(value, 0);
  char text[50];
  if (std::strftime(text, sizeof text, "%Y-%m-%d", &day) == 0) {
    text[0] = '\0';
  }
  return text;
}

std::string deleteStatement(DateValue startDate, DateValue endDate) {
  return std::string("DELETE FROM ") + BANDWIDTH_USAGE_TABLENAME +
         " WHERE date(log_datetime) BETWEEN date('" + dayText(startDate) + "') AND date('" +
         dayText(endDate) + "');";
}

// Runs the delete on an open connection; the count is what the connection reports after it, 0
// when it failed (the connection would report an earlier statement's count).
int runDelete(Database& db, const std::string& sql, bool* ok) {
  std::string error;
  *ok = db.exec(sql.c_str(), callback, nullptr, &error);
  if (!*ok) {
    std::printf("DELETE SQL error: %s\n", error.c_str());
    flushOutput(stdout);
    return 0;
  }
  return db.changes();
}

void reportDeleted(const char* pDB, int iTotalRowsDelete) {
  std::printf("Closing database...\n");
  flushOutput(stdout);
  std::printf("Records Deleted [%d] check to shrink database = [%d]...\n", iTotalRowsDelete,
              CanShrinkDatabase(pDB));
  flushOutput(stdout);
}

[[noreturn]] void refuseSummarise(const char* reason) {
  std::printf("Summarise stopped, nothing was changed: %s\n", reason);
  endProcess(1);  // the open transaction rolls back as the stack unwinds
}

// The delete works on the days of start_date and end_date, the query on SQLite's reading of the
// range texts; unless both name the same calendar days, the delete would take rows that the
// query never read back (a month 13, a 31st of February, a stray letter).
bool rangeTextsNameTheirDays(Database& db, const DateRange& range) {
  Statement check(db, "SELECT date(?1), date(?2);");
  check.bindText(1, range.start.sqlText());
  check.bindText(2, range.end.sqlText());
  if (check.step() != SQLITE_ROW) {
    return false;
  }
  const auto* first = sqlite3_column_text(check.handle(), 0);
  const auto* last = sqlite3_column_text(check.handle(), 1);
  return first != nullptr && last != nullptr &&
         dayText(range.start.day()) == reinterpret_cast<const char*>(first) &&
         dayText(range.end.day()) == reinterpret_cast<const char*>(last);
}

// A file written before the lifetime totals existed starts them from its rows: a purge that came
// first would leave the rows it deletes out of every total for good, so it must not delete them
// when the totals cannot be started (a lock held past the wait, a full disk).
bool startTotalsBeforeRowsGo(Database& db) {
  Statement probe(db, std::string("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = '") +
                          BANDWIDTH_USAGE_TABLENAME + "';");
  if (!probe.ok() || probe.step() != SQLITE_ROW) {
    return true;  // no table, no rows: the delete says so itself
  }
  probe.reset();
  std::string error;
  if (!ensureSchema(db, &error)) {
    std::printf("SQL error: %s\n", error.c_str());
    flushOutput(stdout);
    return false;
  }
  return true;
}

}  // namespace

int CanShrinkDatabase(const char* /*pDB*/) {
  return 1;
}

PurgeOutcome deleteStatsFromSqlite(const char* pDB, DateValue startDate, DateValue endDate) {
  const std::string sql = deleteStatement(startDate, endDate);
  std::printf("Delete SQL [%s]\n", sql.c_str());
  flushOutput(stdout);
  PurgeOutcome outcome;
  {
    Database db = Database::openOrExit(pDB, OpenMode::kExistingForWriting);
    bool deleted = false;
    if (startTotalsBeforeRowsGo(db)) {
      outcome.rowsDeleted = runDelete(db, sql, &deleted);
    }
    outcome.succeeded = deleted;
    reportDeleted(pDB, outcome.rowsDeleted);
  }
  if (CanShrinkDatabase(pDB) != 0 && !vacuumDB(pDB)) {
    outcome.succeeded = false;
  }
  return outcome;
}

bool vacuumDB(Database& db) {
  std::string error;
  const bool shrunk = db.exec("VACUUM;", stub_callback, nullptr, &error);
  if (!shrunk) {
    std::printf("VACUUM SQL error: %s\n", error.c_str());
    flushOutput(stdout);
  }
  std::printf("Closing after shrink database...\n");
  flushOutput(stdout);
  return shrunk;
}

bool vacuumDB(const char* pDB) {
  Database db = Database::openOrExit(pDB, OpenMode::kExistingForWriting);
  return vacuumDB(db);
}

SummariseOutcome compressDataIntoDailyStats(const DateRange& range, const char* szDatabase,
                                            HostTable& tBandwidthUsage,
                                            HostTable& tBandwidthUsageInitValue) {
  std::printf("Using filter date-range [%s] - [%s]\n", range.start.text().c_str(),
              range.end.text().c_str());
  flushOutput(stdout);
  resetList(tBandwidthUsage, MAX_CLIENTCOUNT);

  Database db = Database::openOrExit(szDatabase, OpenMode::kExistingForWriting);
  if (!rangeTextsNameTheirDays(db, range)) {
    refuseSummarise("the range does not name two calendar days YYYYMMDD");
  }
  if (GetDayIndex(range.start.day(), range.end.day()) >= MAX_RANGE) {
    refuseSummarise("the range covers more than 91 days");
  }
  // Query, delete and re-insert form one transaction, so an interrupted or failed summarise
  // leaves either the old rows or the new ones.
  Transaction transaction(db);
  std::string error;
  if (!transaction.begin(&error)) {
    std::printf("SQL error: %s\n", error.c_str());
    refuseSummarise("the database could not be locked for writing");
  }
  const SelectOutcome read = mainSelectStatsByCriteria(
      szDatabase, range, tBandwidthUsage, UsageQuery::kHostDays, true, nullptr, nullptr, &db);
  if (!read.querySucceeded) {
    refuseSummarise("the rows of the range could not be read");
  }
  if (!read.everyRowPlaced) {
    refuseSummarise(
        "not every row of the range fits one summary (at most 91 days, 101 hosts, and hosts of "
        "at most 45 characters)");
  }

  std::printf("About to delete records for date-range [%llu] - [%llu]\n",
              static_cast<unsigned long long>(start_date),
              static_cast<unsigned long long>(end_date));
  flushOutput(stdout);
  const std::string sql = deleteStatement(start_date, end_date);
  std::printf("Delete SQL [%s]\n", sql.c_str());
  flushOutput(stdout);
  bool deleted = false;
  const int iDeleteRows = runDelete(db, sql, &deleted);
  if (!deleted) {
    refuseSummarise("the rows of the range could not be deleted");
  }
  reportDeleted(szDatabase, iDeleteRows);

  std::printf("About to insert compressed records for date-range [%llu] - [%llu]\n",
              static_cast<unsigned long long>(start_date),
              static_cast<unsigned long long>(end_date));
  flushOutput(stdout);
  // The summary rows hold traffic that the lifetime totals have already counted.
  const WriteOutcome written = writeUsageRows(
      nullptr, db, tBandwidthUsage, tBandwidthUsageInitValue, 0, LifetimeTotalsRule::kLeave);
  if (written.failedStatements > 0 || written.transactionLost) {
    refuseSummarise("a summary row could not be written, the old rows are kept");
  }
  if (!transaction.commit(&error)) {
    std::printf("SQL error: %s\n", error.c_str());
    refuseSummarise("the summary could not be committed");
  }
  SummariseOutcome outcome{written.rows, true};
  std::printf("*NOTE: Total rows inserted = %d\n", outcome.rowsInserted);

  if (CanShrinkDatabase(szDatabase) != 0) {
    // VACUUM cannot run inside the transaction, so it follows the commit.
    outcome.shrunk = vacuumDB(db);
  }
  std::printf("Total old rows deleted: [%d]\n", iDeleteRows);
  std::printf("Total new rows added:   [%d]\n", outcome.rowsInserted);
  flushOutput(stdout);
  return outcome;
}
