#pragma once

#include <cstdio>
#include <ctime>

#include "accounting/usage_table.h"
#include "reports/report_form.h"

// The version text printed by the version line and in both report titles.
inline constexpr const char* APP_VERSION = "1.3.3";

struct ipt_display_flags {
  int bShowAdditionalHostInfo;
  int bShowAdditionalHostInfoAppend;
  int bShowHostnameOnly;
};

// Prints the per-host totals of the table in the given form to out. Null range titles show
// start_date and end_date instead; null display flags mean plain addresses.
void DisplayResults(ReportForm form, const HostTable& tBandwidthUsage,
                    const HostTable& tBandwidthUsageInitValue, std::time_t tStartProcessing,
                    const char* pStartRangeTitle, const char* pEndRangeTitle,
                    const ipt_display_flags* pDisplayFlags, std::FILE* out = stdout);
