/*
 * Declares the DNS usage report, the row callback it hands to the database, and a delete call that
 * takes a date range.
 */
#pragma once

#include <ctime>

#include "accounting/usage_table.h"
#include "reports/bandwidth_report.h"

// Reaches the callback as its untyped context pointer. It is initialised by position, so
// reordering the fields changes what each one receives.
struct dns_select_cbd {
  int iGenerateType;
  const ipt_display_flags* pDisplayFlags;
  std::time_t tStartProcessing;
  int iRowNumber;
};

int callbackSELECTDNS(void* context, int columnCount, char** values, char** names);

// Command types 9 (console) and 10 (HTML).
void mainSelectDnsStatsByCriteria(const char* pDB, const char* szLogFileFilterStart,
                                  const char* szLogFileFilterEnd, int iGenerateType,
                                  const ipt_display_flags* pDisplayFlags,
                                  std::time_t tStartProcessing, const char* customSortOrder,
                                  const char* customFilter);

int deleteDnsStatsFromSqlite(const char* pDB, DateValue startDate, DateValue endDate);
