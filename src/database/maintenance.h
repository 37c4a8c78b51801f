#pragma once

#include "accounting/usage_table.h"

// Deletes the rows of the inclusive day range, then shrinks the file. Returns rows deleted.
int deleteStatsFromSqlite(const char* pDB, DateValue startDate, DateValue endDate);
// Always 1: every purge is followed by a shrink.
int CanShrinkDatabase(const char* pDB);
void vacuumDB(const char* pDB);
// Replaces the rows of the range by one row per host and day; returns rows inserted.
int compressDataIntoDailyStats(const char* szLogFileStartFilter, const char* szLogFileEndFilter,
                               const char* szDatabase, HostTable& tBandwidthUsage,
                               HostTable& tBandwidthUsageInitValue, int iGenerateType);
