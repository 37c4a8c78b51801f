#pragma once

#include <ctime>

#include "accounting/usage_table.h"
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
// statement's echo and any error line go to the message stream. False when the query failed.
bool mainSelectDnsStatsByCriteria(const char* pDB, const DateRange& range, ReportForm form,
                                  const ipt_display_flags* pDisplayFlags,
                                  std::time_t tStartProcessing, const char* customSortOrder,
                                  const char* customFilter);
