#pragma once

#include <cstdio>
#include <vector>

#include "database/usage_rows.h"
#include "dates/date_range.h"
#include "reports/bandwidth_report.h"

// The bandwidth figures of a report for other programs, on out and nothing else there.
struct UsageExport {
  DateRange range;
  std::vector<UsageRow> hostTotals;                // UsageQuery::kHostTotals, in the report's order
  const std::vector<UsageRow>* dayRows = nullptr;  // UsageQuery::kReportDays: the report by day
  const ipt_display_flags* displayFlags = nullptr;  // the host column as the console shows it
  const DeviceNames* devices = nullptr;  // by device: the rows are devices (selectDeviceRows)
};

// CSV (RFC 4180): a header row, then one record per host (or per day and host, the day first,
// as YYYY-MM-DD): host, in_bytes, out_bytes, total_bytes as whole numbers, then in_mb, out_mb,
// total_mb with two decimals. Totals are left to the reader.
void printUsageCsv(std::FILE* out, const UsageExport& report);

// By device the host column is two: mac (bare, as the metrics label it) and name (the
// device's name, empty for none; for an address without a known device its label, and
// kNoDeviceLabel for the traffic without a device).

// JSON: one object {"range": {"start", "end"} (ISO 8601), "rows": [...], "totals": {...}}; rows
// as the CSV's records without the MB, totals in_bytes, out_bytes and total_bytes over all
// hosts, and by day also "days" (one total per day) and "hosts" (one per host; "devices" by
// device). Bytes are JSON numbers; hosts and days are values.
void printUsageJson(std::FILE* out, const UsageExport& report);
