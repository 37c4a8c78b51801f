#pragma once

#include <optional>
#include <string>

#include "database/maintenance.h"
#include "dates/date_values.h"

struct PurgeRange {
  DateValue start;
  DateValue end;
};

// 1970-01-01 up to and including the local calendar day `days` days before today; nullopt when
// days is 0 or less, when that day comes before 1970-01-01 (no row is that old), or when local
// time cannot be had.
std::optional<PurgeRange> purgeRangeForAge(int days);

using PurgeFunction = PurgeOutcome (*)(const char* pDB, DateValue startDate, DateValue endDate);

// Announces the range ("calling <functionName> to PURGE ..."), deletes the rows of database with
// remove and prints how many went. Does nothing without a range. False when the purge failed; a
// file that remove could not open ends the run with status 1 at its failure line.
bool purgeByAge(int days, const std::string& database, PurgeFunction remove,
                const char* functionName);
