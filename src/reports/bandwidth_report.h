#pragma once

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "accounting/usage_row.h"
#include "database/usage_rows.h"
#include "dates/day_window.h"
#include "reports/report_form.h"

// The version text printed by the version line and in both report titles.
inline constexpr const char* APP_VERSION = "1.3.3";

struct ipt_display_flags {
  int bShowAdditionalHostInfo;
  int bShowAdditionalHostInfoAppend;
  int bShowHostnameOnly;
};

// The two ends of a report's range as its title shows them: the user's own texts, or the days
// that the rows covered (titlesOf).
struct ReportTitles {
  std::string start;
  std::string end;
};
// The window's days as YYYYMMDD numbers, "0" for a window that holds no day.
ReportTitles titlesOf(const DayWindow& window);

// Prints one total per host (hostTotals, in their order: a host's amounts over the report's
// range) in the given form to out, then the total of all hosts. Null display flags mean plain
// addresses. The amounts are in megabytes unless units asks for AmountUnits::kAuto. With device
// names, the rows are devices (selectDeviceRows): "Totals for device [...]" lines, labelled as
// LineLabels labels them, and a "Device" column in HTML.
void DisplayResults(ReportForm form, const std::vector<UsageRow>& hostTotals,
                    std::time_t tStartProcessing, const ReportTitles& titles,
                    const ipt_display_flags* pDisplayFlags, std::FILE* out = stdout,
                    AmountUnits units = AmountUnits::kMegabytes,
                    const DeviceNames* devices = nullptr);

// The parts of DisplayResults, for reports that put more between its opening and its totals.

// The moment of the report, "%Y-%m-%d %H:%M:%S" local time; empty (and reported) when local time
// cannot be had.
std::string reportGeneratedText();
// Console: a rule of '=' and the title line. HTML: the page's start with the firmware's two style
// sheet links, the body and the bold title.
void printReportOpening(std::FILE* out, ReportForm form, const ReportTitles& titles,
                        const std::string& generated);
// The host rows (device rows with device names), the total of all hosts and the report's end
// (the elapsed time since started, or the closing tags); in HTML one table of class "bwmg".
void printHostTotals(std::FILE* out, ReportForm form, const std::vector<UsageRow>& hostTotals,
                     std::time_t started, const ipt_display_flags* displayFlags, AmountUnits units,
                     const DeviceNames* devices = nullptr);
// A console rule: 101 times c and a line end.
void printRule(std::FILE* out, char c);
