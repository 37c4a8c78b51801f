#pragma once

#include <cstdio>
#include <vector>

#include "database/usage_rows.h"
#include "reports/bandwidth_report.h"

// An inline SVG bar chart of a report by day: one bar group (<g class="vt-bar">) per day of
// days, stacked by host, largest host at the bottom; the largest hosts over the range have
// colours of their own, shown in a legend, the others share one grey. Every text from the data
// (host labels, days) is escaped; the chart holds no script and refers to no other file. With
// device names the rows are devices (selectDeviceRows), stacked and named by device.
void printUsageChart(std::FILE* out, const std::vector<UsageRow>& dayRows,
                     const std::vector<DayGroup>& days, const ipt_display_flags* displayFlags,
                     AmountUnits units, const DeviceNames* devices = nullptr);
