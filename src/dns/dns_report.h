#pragma once

#include <ctime>
#include <string>

#include "dates/date_range.h"
#include "reports/bandwidth_report.h"
#include "reports/report_form.h"

struct dns_select_cbd {
  ReportForm form;
  const ipt_display_flags* pDisplayFlags;
  std::time_t tStartProcessing;
  int iRowNumber;
};

int callbackSELECTDNS(void* context, int columnCount, char** values, char** names);

// Command types 9 (console) and 10 (HTML): the lookups of the range, on standard output. The
// statement's echo and any error line go to the message stream. The title shows the range's own
// days. False when the file cannot be opened or the query failed: the failure line is the last
// the report prints (no title when no row could be read).
bool mainSelectDnsStatsByCriteria(const char* pDB, const DateRange& range, ReportForm form,
                                  const ipt_display_flags* pDisplayFlags,
                                  std::time_t tStartProcessing, const char* customSortOrder,
                                  const char* customFilter);

// What the DNS export shares with the report, so that both select and show the same rows: the
// report's statement, whether the report would run a statement that long, and a row's time as
// the report shows it (local "%Y-%m-%d %H:%M:%S", empty when it has no local time).
std::string dnsReportStatement(const DateRange& range, const char* customSortOrder,
                               const char* customFilter);
bool dnsStatementFits(const std::string& sql);
std::string dnsRowTimeText(const char* stored);
