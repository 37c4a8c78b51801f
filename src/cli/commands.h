#pragma once

#include <ctime>

#include "cli/options.h"

// One function per command family. Each takes the options read for its command type and the
// moment the run started (for the reports' elapsed time) and returns the exit status; a fatal
// failure ends the run from inside (ExitRequest). A purge or shrink that failed, and a report
// whose query failed, give status 1.

// -1: one saved listing, read as both directions, reported as today's traffic.
int runTestLog(const Options& options, std::time_t started);
// 0 and 1: the saved listings of the range, optionally stored, then reported.
int runSavedListings(const Options& options, std::time_t started);
// 2: one live reading, then the metrics file when one is named, then the purge by age when one
// is due.
int runLiveCapture(const Options& options);
// 3 and 4: the report from the database.
int runDatabaseReport(const Options& options, std::time_t started);
// 5: the range's rows summarised to one per host and day; 0 once that worked, whatever the
// number of rows written.
int runSummarise(const Options& options);
// 6: the accounting rules for the router's static hosts.
int runRouterSetup(const Options& options);
// 7: the purge by age when one is due, then the shrink.
int runShrink(const Options& options);
// 8: DNS logs into the database, then the purge by age of DNS rows when one is due.
int runDnsImport(const Options& options);
// 9 and 10: the DNS report.
int runDnsReport(const Options& options, std::time_t started);
// 11: the metrics, to the named file or to standard output.
int runMetrics(const Options& options);
