#pragma once

#include "dates/date_values.h"

// Deletes the dnsusage rows of the inclusive day range, then shrinks the file. Returns the rows
// deleted; a failed delete is printed ("DELETE SQL error: ...") and counts 0. A file that cannot
// be opened ends the run with status 1.
int deleteDnsStatsFromSqlite(const char* pDB, DateValue startDate, DateValue endDate);
