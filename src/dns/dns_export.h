#pragma once

#include <cstdio>

#include "dates/date_range.h"
#include "reports/bandwidth_report.h"
#include "reports/report_form.h"

// Command types 9 and 10 with flags=format=: the lookups the DNS report would show, selected by
// the same statement, for other programs. CSV (RFC 4180): a header row "host,website,timestamp"
// and one record per lookup. JSON: one object {"range": {"start", "end"}, "rows": [{"host",
// "website", "timestamp"}], "totals": {"rows": N}}. Hosts are the console's labels, times local
// ISO 8601 ("2026-04-25T10:15:00"; empty in CSV and null in JSON when the stored time gives no
// calendar time). The statement's echo (when echoStatement) and any error line go to the message
// stream; nothing is written to out when the file cannot be opened or the query fails, and the
// result is false.
bool exportDnsStatsByCriteria(const char* pDB, const DateRange& range, ExportFormat format,
                              const ipt_display_flags* displayFlags, bool echoStatement,
                              const char* customSortOrder, const char* customFilter,
                              std::FILE* out = stdout);
