#pragma once

#include <string>

#include "dates/date_range.h"

// One total per host over the whole range (the reports), one per host and day (the summarise,
// always over whole days, with the host's hardware address), or one per host and day over the
// report's own bounds, in date order (the reports by day). The columns are host, inMB, outMB,
// totalMB, then the day (kHostDays, kReportDays) and max(mac) (kHostDays). The amounts are bytes
// whatever the names say.
enum class UsageQuery { kHostTotals, kHostDays, kReportDays };

// The SELECT statement of a query over the range, with the user's filter and sort order (SQL
// fragments, appended as written; null for none).
std::string usageStatement(const DateRange& range, UsageQuery query, const char* customSortOrder,
                           const char* customFilter);

// The host text of the traffic that no address of a device carried (stored like a host).
inline constexpr const char* kTrafficWithoutDeviceHost = "other";

// Which of the device tables a file has: an older file may lack them.
struct DeviceTables {
  bool addresses = true;  // deviceaddresses
  bool devices = true;    // devices
};

// The SELECT statement of the report by device: one row per device over the range (byDay: per day
// and device, in date order), the user's filter applied to the stored rows and the user's sort
// order (null: the per-host report's) to the devices. A row's device is its own hardware address
// (lower case), else its address's in deviceaddresses, else none: the address is then a line of
// its own, and so is the host kTrafficWithoutDeviceHost. The columns are mac ('' without a
// device), host (the device's smallest address), name (devices.name; NULL or '' for none), inMB,
// outMB, totalMB, log_datetime (the first row) and, byDay, day. A table the file lacks is left out
// of the statement, as if it held no row.
std::string deviceUsageStatement(const DateRange& range, bool byDay, DeviceTables tables,
                                 const char* customSortOrder, const char* customFilter);
