#pragma once

#include <string>

#include "accounting/usage_table.h"
#include "database/sqlite_handle.h"
#include "dates/date_range.h"

// Context of the row callbacks. iRowNumber counts result rows; the other fields record what a
// caller must know about rows that found no place.
struct ipt_select_cbd {
  data_t* pBandwidthUsage;
  int iRowNumber;
  int iNextSlot = 0;         // callbackSELECT: the slot the next host fills
  int iHostsLeftOut = 0;     // callbackSELECT: hosts beyond the table's last slot
  int iRowsWithoutHost = 0;  // rows whose host is NULL or empty: they cannot take a slot
  bool bEveryRowPlaced = true;
};

// One row per host over the whole range: the next slot gets the host (cut to 45 characters)
// and its totals, in megabytes, in day slot 0. Hosts beyond the last slot are counted, not kept.
int callbackSELECT(void* context, int columnCount, char** values, char** names);
// One row per host and day: the host's slot gets the day's totals, in megabytes, in the day
// slot relative to start_date, and the hardware address of its rows. A row that cannot be placed
// exactly clears bEveryRowPlaced.
int callbackSELECTRange(void* context, int columnCount, char** values, char** names);

// What the summarise needs to know before it may delete anything.
struct SelectOutcome {
  bool querySucceeded = false;
  bool everyRowPlaced = true;  // no day index outside 0..90, no host without a slot
};

// One total per host over the whole range (the reports), one per host and day (the summarise,
// always over whole days), or one per host and day over the report's own bounds, in date order
// (the reports by day: columns host, inMB, outMB, totalMB, day).
enum class UsageQuery { kHostTotals, kHostDays, kReportDays };

// The SELECT statement of a query over the range, with the user's filter and sort order (SQL
// fragments, appended as written; null for none).
std::string usageStatement(const DateRange& range, UsageQuery query, const char* customSortOrder,
                           const char* customFilter);

// Fills the table from bandwidthusage over the range and sets start_date and end_date from it.
// The statement is echoed ("Selecting SQL [...]") on the message stream when echoStatement is
// set; a failed query prints "SQL error: ..." there and no diagnostic after it. Opens its own
// connection to an existing file unless db is given; a file that cannot be opened ends the run
// with status 1.
SelectOutcome mainSelectStatsByCriteria(const char* pDB, const DateRange& range,
                                        HostTable& tBandwidthUsage, UsageQuery query,
                                        bool echoStatement, const char* customSortOrder,
                                        const char* customFilter, Database* db = nullptr);
