#pragma once

#include <cstdio>
#include <ctime>
#include <vector>

#include "database/usage_rows.h"
#include "reports/bandwidth_report.h"

// What a report by day shows besides its figures.
struct PerDayLook {
  const ipt_display_flags* displayFlags = nullptr;
  AmountUnits units = AmountUnits::kMegabytes;
  bool chart = false;                    // HTML only: the stacked bar chart above the table
  const DeviceNames* devices = nullptr;  // by device: the rows are devices (selectDeviceRows)
};

// The report by day: DisplayResults' opening, then one line (console) or table row (HTML) per
// host and day naming both, with a total under each day, then DisplayResults' host totals and
// end. dayRows come from UsageQuery::kReportDays (days in date order, hosts in the report's
// order); hostTotals are the host totals as DisplayResults takes them. In HTML every host label
// is escaped as in the totals table. By device the lines name a "Device" instead of a "Host",
// labelled as LineLabels labels them.
void DisplayResultsPerDay(ReportForm form, const std::vector<UsageRow>& dayRows,
                          const std::vector<UsageRow>& hostTotals, std::time_t started,
                          const ReportTitles& titles, const PerDayLook& look,
                          std::FILE* out = stdout);
