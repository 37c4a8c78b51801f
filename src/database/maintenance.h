#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "accounting/usage_row.h"
#include "database/bandwidth_writer.h"
#include "database/sqlite_handle.h"
#include "dates/date_range.h"

// What a purge did: the rows it deleted (0 when the delete failed), and whether the delete and
// the shrink after it both worked.
struct PurgeOutcome {
  int rowsDeleted = 0;
  bool succeeded = false;
  bool fileOpened =
      true;  // false: a connection could not be had, and its failure line was the last
};

// Deletes the rows of the inclusive day range, then shrinks the file (also after a failed
// delete). A file that cannot be opened, for the delete or for the shrink, ends the purge at its
// failure line (fileOpened false); a file whose lifetime totals cannot be started first keeps its
// rows.
PurgeOutcome deleteStatsFromSqlite(const char* pDB, DateValue startDate, DateValue endDate);
// Always 1: every purge is followed by a shrink.
int CanShrinkDatabase(const char* pDB);
// Rebuilds the file without its free space. Must run outside a transaction. False after
// "VACUUM SQL error: ..." when the shrink failed, or after the failure line of a file that cannot
// be opened.
bool vacuumDB(const char* pDB);
bool vacuumDB(Database& db);

struct SummariseOutcome {
  int rowsInserted = 0;
  bool committed = false;  // the summary rows replaced the range's rows
  bool shrunk = false;     // the shrink after the commit worked
};

// Replaces the rows of the range by one row per host and day, as one transaction followed by
// the shrink. Says why and changes nothing ("Summarise stopped, nothing was changed: ...") when
// the range texts do not name two calendar days, when a row of the range has no host (no summary
// row could hold it), or when a step of the transaction fails; a file that cannot be opened ends
// it at its failure line.
SummariseOutcome compressDataIntoDailyStats(const DateRange& range, const char* szDatabase);

// The summary rows of a range of calendar days, from its rows by host and day
// (UsageQuery::kHostDays: one row per host and day, hosts compared as written): per host, in the
// order of its first row, one midnight row ("YYYY-MM-DD 00:00:00") for every day of the range,
// with that day's amounts, 0 and 0 on a day without a row, and the first hardware address that
// the host's rows gave.
class DailySummary {
 public:
  DailySummary(DateValue first, DateValue last);

  // False, keeping nothing, when the row's day ("YYYY-MM-DD") is not a day of the range.
  bool add(const UsageRow& row);
  std::size_t hostCount() const { return hosts_.size(); }
  // The rows of the nth host (in the order of its first row), in date order.
  std::vector<StoredRow> rowsOf(std::size_t host);

 private:
  struct Day {
    long long index;
    Bytes in;
    Bytes out;
  };
  struct Host {
    std::string host;
    std::string mac;
    std::vector<Day> days;
  };
  long long dayIndexOf(const std::string& day) const;

  DateValue first_;
  long long firstDay_;  // days since 1970-01-01
  long long dayCount_;
  std::vector<std::string> stamps_;  // the midnight of each day, made on first use
  std::vector<Host> hosts_;
  std::unordered_map<std::string, std::size_t> slots_;
};
