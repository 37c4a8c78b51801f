#include "database/maintenance.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include "database/bandwidth_table.h"
#include "database/bandwidth_writer.h"
#include "database/schema.h"
#include "database/usage_rows.h"
#include "platform/console.h"

namespace {

// Turns a number such as 20240305 into 2024-03-05, the form SQLite's date() returns, so the result
// can go into SQL and be compared with SQLite's answer. A failed strftime leaves the buffer
// undefined, hence the explicit empty text.
std::string dayText(DateValue value) {
  std::tm day = modifyDateValueByDays(value, 0);
  char text[50];
  if (std::strftime(text, sizeof text, "%Y-%m-%d", &day) == 0) {
    text[0] = '\0';
  }
  return text;
}

// BETWEEN includes both ends, and date(log_datetime) drops the time of day, so a 23:59 reading on
// the last day is deleted too.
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

// Whatever the transaction holds rolls back when it goes out of scope on the way back.
SummariseOutcome refuseSummarise(const char* reason) {
  std::printf("Summarise stopped, nothing was changed: %s\n", reason);
  flushOutput(stdout);
  return {};
}

// The delete works on the range's day numbers, the query on SQLite's reading of the range texts;
// unless both name the same calendar days, the delete would take rows that the query never read
// back (a month 13, a 31st of February, a stray letter).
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
    std::optional<Database> db = Database::open(pDB, OpenMode::kExistingForWriting);
    if (!db) {
      outcome.fileOpened = false;
      return outcome;
    }
    bool deleted = false;
    if (startTotalsBeforeRowsGo(*db)) {
      outcome.rowsDeleted = runDelete(*db, sql, &deleted);
    }
    outcome.succeeded = deleted;
    reportDeleted(pDB, outcome.rowsDeleted);
  }
  if (CanShrinkDatabase(pDB) != 0) {
    std::optional<Database> db = Database::open(pDB, OpenMode::kExistingForWriting);
    outcome.fileOpened = db.has_value();
    if (!db || !vacuumDB(*db)) {
      outcome.succeeded = false;
    }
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
  std::optional<Database> db = Database::open(pDB, OpenMode::kExistingForWriting);
  return db && vacuumDB(*db);
}

DailySummary::DailySummary(DateValue first, DateValue last)
    : first_(first),
      firstDay_(std::chrono::sys_days{fromDateValue(first)}.time_since_epoch().count()) {
  const long long span =
      std::chrono::sys_days{fromDateValue(last)}.time_since_epoch().count() - firstDay_ + 1;
  dayCount_ = span > 0 ? span : 0;
}

long long DailySummary::dayIndexOf(const std::string& day) const {
  using namespace std::chrono;
  const auto digits = [&](std::size_t from, std::size_t count) {
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
      if (day[i] < '0' || day[i] > '9') {
        return -1;
      }
      value = value * 10 + (day[i] - '0');
    }
    return value;
  };
  if (day.size() != 10 || day[4] != '-' || day[7] != '-') {
    return -1;
  }
  const int y = digits(0, 4);
  const int m = digits(5, 2);
  const int d = digits(8, 2);
  const year_month_day date{year{y}, month{static_cast<unsigned>(m)},
                            std::chrono::day{static_cast<unsigned>(d)}};
  if (y < 0 || m < 0 || d < 0 || !date.ok()) {
    return -1;
  }
  const long long index = sys_days{date}.time_since_epoch().count() - firstDay_;
  return index < dayCount_ ? index : -1;
}

bool DailySummary::add(const UsageRow& row) {
  const long long index = dayIndexOf(row.day);
  if (index < 0) {
    return false;
  }
  const auto [slot, added] = slots_.try_emplace(row.host, hosts_.size());
  if (added) {
    hosts_.push_back(Host{row.host, {}, {}});
  }
  Host& host = hosts_[slot->second];
  // A summary row keeps the hardware address its host's rows gave, so a device's addresses can
  // still be grouped after the summarise.
  if (host.mac.empty()) {
    host.mac = row.mac;
  }
  host.days.push_back(Day{index, row.inBytes, row.outBytes});
  return true;
}

std::vector<StoredRow> DailySummary::rowsOf(std::size_t n) {
  if (stamps_.empty()) {
    stamps_.reserve(static_cast<std::size_t>(dayCount_));
    for (long long d = 0; d < dayCount_; ++d) {
      std::tm day = modifyDateValueByDays(first_, static_cast<int>(d));
      char stamp[50];
      if (std::strftime(stamp, sizeof stamp, "%Y-%m-%d 00:00:00", &day) == 0) {
        stamp[0] = '\0';
      }
      stamps_.emplace_back(stamp);
    }
  }
  const Host& host = hosts_[n];
  std::vector<Bytes> in(stamps_.size(), 0);
  std::vector<Bytes> out(stamps_.size(), 0);
  for (const Day& day : host.days) {
    in[static_cast<std::size_t>(day.index)] = day.in;
    out[static_cast<std::size_t>(day.index)] = day.out;
  }
  // Every day of the range gets its row, days without traffic included.
  std::vector<StoredRow> rows;
  rows.reserve(stamps_.size());
  for (std::size_t d = 0; d < stamps_.size(); ++d) {
    rows.push_back(StoredRow{stamps_[d], host.host, host.mac, in[d], out[d]});
  }
  return rows;
}

SummariseOutcome compressDataIntoDailyStats(const DateRange& range, const char* szDatabase) {
  std::printf("Using filter date-range [%s] - [%s]\n", range.start.text().c_str(),
              range.end.text().c_str());
  flushOutput(stdout);

  std::optional<Database> db = Database::open(szDatabase, OpenMode::kExistingForWriting);
  if (!db) {
    return {};
  }
  if (!rangeTextsNameTheirDays(*db, range)) {
    return refuseSummarise("the range does not name two calendar days YYYYMMDD");
  }
  const DateValue first = range.start.day();
  const DateValue last = range.end.day();
  // Query, delete and re-insert form one transaction, so an interrupted or failed summarise
  // leaves either the old rows or the new ones.
  Transaction transaction(*db);
  std::string error;
  if (!transaction.begin(&error)) {
    std::printf("SQL error: %s\n", error.c_str());
    return refuseSummarise("the database could not be locked for writing");
  }
  const UsageRows read = selectUsageRows(*db, range, UsageQuery::kHostDays, true, nullptr, nullptr,
                                         kTotalsReadingPlace);
  if (!read.querySucceeded) {
    return refuseSummarise("the rows of the range could not be read");
  }
  // The delete takes such a row, and no summary row could hold it again.
  if (read.rowsWithoutHost > 0) {
    return refuseSummarise("a row of the range has no host");
  }
  DailySummary summary(first, last);
  for (const UsageRow& row : read.rows) {
    if (!summary.add(row)) {
      return refuseSummarise("a row of the range falls on no day of the range");
    }
  }

  std::printf("About to delete records for date-range [%llu] - [%llu]\n",
              static_cast<unsigned long long>(first), static_cast<unsigned long long>(last));
  flushOutput(stdout);
  const std::string sql = deleteStatement(first, last);
  std::printf("Delete SQL [%s]\n", sql.c_str());
  flushOutput(stdout);
  bool deleted = false;
  const int iDeleteRows = runDelete(*db, sql, &deleted);
  if (!deleted) {
    return refuseSummarise("the rows of the range could not be deleted");
  }
  reportDeleted(szDatabase, iDeleteRows);

  std::printf("About to insert compressed records for date-range [%llu] - [%llu]\n",
              static_cast<unsigned long long>(first), static_cast<unsigned long long>(last));
  flushOutput(stdout);
  // One host's rows at a time, so that a long range of many hosts is never held whole. The summary
  // rows hold traffic that the lifetime totals have already counted. A failed statement costs the
  // rest of its host's rows, as in any write, and the next host is still written: the refusal
  // comes after every statement that could be tried.
  WriteOutcome written;
  for (std::size_t host = 0; host < summary.hostCount() && !written.transactionLost; ++host) {
    const WriteOutcome part =
        writeRows(*db, summary.rowsOf(host), RowMode::kImport, LifetimeTotalsRule::kLeave);
    written.rows += part.rows;
    written.failedStatements += part.failedStatements;
    written.transactionLost = part.transactionLost;
  }
  if (written.failedStatements > 0 || written.transactionLost) {
    return refuseSummarise("a summary row could not be written, the old rows are kept");
  }
  if (!transaction.commit(&error)) {
    std::printf("SQL error: %s\n", error.c_str());
    return refuseSummarise("the summary could not be committed");
  }
  SummariseOutcome outcome{written.rows, true, false};
  std::printf("*NOTE: Total rows inserted = %d\n", outcome.rowsInserted);

  if (CanShrinkDatabase(szDatabase) != 0) {
    // VACUUM cannot run inside the transaction, so it follows the commit.
    outcome.shrunk = vacuumDB(*db);
  }
  std::printf("Total old rows deleted: [%d]\n", iDeleteRows);
  std::printf("Total new rows added:   [%d]\n", outcome.rowsInserted);
  flushOutput(stdout);
  return outcome;
}
