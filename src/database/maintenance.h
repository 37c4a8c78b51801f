#pragma once

#include "accounting/usage_table.h"
#include "database/sqlite_handle.h"
#include "dates/date_range.h"

// What a purge did: the rows it deleted (0 when the delete failed), and whether the delete and
// the shrink after it both worked.
struct PurgeOutcome {
  int rowsDeleted = 0;
  bool succeeded = false;
};

// Deletes the rows of the inclusive day range, then shrinks the file (also after a failed
// delete). A file that cannot be opened ends the run with status 1 before anything is deleted;
// a file whose lifetime totals cannot be started first keeps its rows.
PurgeOutcome deleteStatsFromSqlite(const char* pDB, DateValue startDate, DateValue endDate);
// Always 1: every purge is followed by a shrink.
int CanShrinkDatabase(const char* pDB);
// Rebuilds the file without its free space. Must run outside a transaction. False after
// "VACUUM SQL error: ..." when the shrink failed; a file that cannot be opened ends the run
// with status 1.
bool vacuumDB(const char* pDB);
bool vacuumDB(Database& db);

struct SummariseOutcome {
  int rowsInserted = 0;
  bool shrunk = false;  // the shrink after the commit worked
};

// Replaces the rows of the range by one row per host and day, as one transaction followed by
// the shrink. Ends the run with status 1, nothing changed, when the range spans more than
// MAX_RANGE days or names no calendar days, when a row cannot be read back exactly (more than
// MAX_CLIENTCOUNT hosts, a host longer than 45 characters), or when a step of the transaction
// fails.
SummariseOutcome compressDataIntoDailyStats(const DateRange& range, const char* szDatabase,
                                            HostTable& tBandwidthUsage,
                                            HostTable& tBandwidthUsageInitValue);
