#pragma once

#include "accounting/usage_table.h"
#include "database/sqlite_handle.h"

// Writes the table into bandwidthusage on an open connection, inside the caller's transaction:
// reading rows (stamp, 0), live daily rows (stamp, 1) or, with no stamp, one midnight row per
// host and day of start_date..end_date (at most MAX_RANGE days). Returns rows inserted plus rows
// updated.
int insertStatsIntoSqlite(const char* pDateTimeStamp, Database& db,
                          const HostTable& tBandwidthUsage,
                          const HostTable& tBandwidthUsageInitValue,
                          int iForceDailyInsertOrUpdate);

// Opens pDB, writes the daily rows of the table as one transaction, closes, prints the count and
// returns it. Ends the run with status 1 when the file cannot be opened or the write fails.
int importLogfileDataIntoSqlite(const char* pDB, const HostTable& tBandwidthUsage,
                                const HostTable& tBandwidthUsageInitValue);
