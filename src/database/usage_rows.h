#pragma once

#include <map>
#include <string>
#include <vector>

#include "accounting/usage_row.h"
#include "database/sqlite_handle.h"
#include "database/usage_queries.h"
#include "dates/date_range.h"

// Each device's name by its hardware address; empty for a device without one.
using DeviceNames = std::map<std::string, std::string>;

struct UsageRows {
  bool querySucceeded = false;
  std::vector<UsageRow> rows;
  int rowsWithoutHost = 0;       // rows of the statement left out: no host to give them
  DeviceNames deviceNames = {};  // selectDeviceRows: the name of each hardware address read
};

// The place that the diagnostic about rows without a host names. The reports' host totals and the
// summarise's rows have always named their reading step so; the other reads name this function.
inline constexpr const char* kTotalsReadingPlace = "mainSelectStatsByCriteria";

// Runs the statement of query (usageStatement) on db and keeps every row in the statement's order
// with its amounts in bytes: hosts as stored (not cut), the day for kHostDays and kReportDays, the
// hardware address for kHostDays (empty for none). Rows without a host are left out, counted and
// told in one diagnostic that names place. The statement is echoed ("Selecting SQL [...]") on the
// message stream when echoStatement is set; a failed query prints "SQL error: ..." there, and
// nothing after it, and keeps no rows.
UsageRows selectUsageRows(Database& db, const DateRange& range, UsageQuery query,
                          bool echoStatement, const char* customSortOrder, const char* customFilter,
                          const char* place = "selectUsageRows");

// The report by device (deviceUsageStatement over the device tables that db has), read, echoed
// and failed as selectUsageRows does. Each row is one device (byDay: one device on one day):
// mac is its hardware address, empty for an address without a known device, whose row's host is
// that address, and for the traffic without a device (host kTrafficWithoutDeviceHost); host is
// otherwise the device's smallest address. deviceNames holds the name of every hardware address.
UsageRows selectDeviceRows(Database& db, const DateRange& range, bool byDay, bool echoStatement,
                           const char* customSortOrder, const char* customFilter,
                           const char* place = "selectDeviceRows");
