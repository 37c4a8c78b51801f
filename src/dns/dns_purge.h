#pragma once

#include "database/maintenance.h"
#include "dates/date_values.h"

// Deletes the dnsusage rows of the inclusive day range, then shrinks the file. A failed delete
// is printed ("DELETE SQL error: ...") and counts 0; the outcome says whether the delete and the
// shrink worked. A file that cannot be opened, for the delete or for the shrink, ends the purge at
// its failure line (fileOpened false).
PurgeOutcome deleteDnsStatsFromSqlite(const char* pDB, DateValue startDate, DateValue endDate);
