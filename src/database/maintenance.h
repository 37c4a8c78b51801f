#pragma once

#include "accounting/usage_table.h"
#include "database/sqlite_handle.h"
#include "dates/date_range.h"

// Deletes the rows of the inclusive day range, then shrinks the file. Returns rows deleted. A
// file that cannot be opened ends the run with status 1 before anything is deleted.
int deleteStatsFromSqlite(const char* pDB, DateValue startDate, DateValue endDate);
// Always 1: every purge is followed by a shrink.
int CanShrinkDatabase(const char* pDB);
// Rebuilds the file without its free space. Must run outside a transaction.
void vacuumDB(const char* pDB);
void vacuumDB(Database& db);

// Replaces the rows of the range by one row per host and day, as one transaction followed by
// the shrink; returns rows inserted. Ends the run with status 1, nothing changed, when the
// range spans more than MAX_RANGE days or names no calendar days, when a row cannot be read
// back exactly (more than MAX_CLIENTCOUNT hosts, a host longer than 45 characters), or when a
// step of the transaction fails.
int compressDataIntoDailyStats(const DateRange& range, const char* szDatabase,
                               HostTable& tBandwidthUsage, HostTable& tBandwidthUsageInitValue);
