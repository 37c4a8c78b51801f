#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "dates/date_range.h"
#include "dns/dns_import_command.h"
#include "reading/live_reading.h"
#include "reports/bandwidth_report.h"
#include "router/static_dhcp.h"

// Everything one run takes from its command line, read once for one command type. Fields that
// the command type does not read keep their defaults.
struct Options {
  int commandType = 0;
  // The version line, progress, echoes and error lines: standard error when standard output
  // carries the run's page or export.
  std::FILE* messages = stdout;

  DateRange range;                            // -1 (today), 0, 1, 3, 4, 5, 9, 10
  std::string database;                       // 2, 3, 4, 5, 7, 8, 9, 10
  std::optional<std::string> importDatabase;  // 0 and 1 with flags=import=
  std::string testLogFile;                    // -1
  std::string logPath = "./";                 // 0 and 1; always ends in '/'
  std::string incomingPrefix;                 // 0 and 1
  std::string outgoingPrefix;
  std::optional<std::string> customFilter;      // 3, 4, 9, 10: the user's SQL, as written
  std::optional<std::string> customSortOrder;   // 3, 4, 9, 10
  ipt_display_flags display{};                  // -1, 0, 1, 3, 4, 9, 10
  bool perDay = false;                          // 3, 4: flags=perday
  bool chart = false;                           // 4 with flags=perday: flags=chart
  ExportFormat format = ExportFormat::kNone;    // 3, 4, 9, 10: flags=format=
  AmountUnits units = AmountUnits::kMegabytes;  // -1, 0, 1, 3, 4: flags=units=
  bool byDevice = false;                        // 3, 4: flags=by=device
  std::optional<int> purgeDays;                 // 2, 7, 8: a purge by age is due
  LiveCaptureRequest live;                      // 2
  DnsImportRequest dns;                         // 8
  RouterSetupRequest setup;                     // 6
  std::optional<std::string> metricsFile;       // 2 and 11 with flags=metrics-file=
};

// The command type: flags=commandtype=, else the first argument when it is not a flag, else 0.
// A value that is no defined command type is refused (one line on standard error, then
// ExitRequest with status 1).
int readCommandType(int argc, char** argv);

// Reads every flag and positional fallback that commandType uses, in the order the commands
// have always read them, and makes every refusal: an unknown flag (naming the nearest known
// one), an over-long value, a date that is no calendar date or a range that runs backwards, a
// missing database, listing, folder or required value, a report flag that the command type does
// not take or a combination of them that means nothing. A refusal is one line on standard error
// and ExitRequest with status 1 (command type 6: kSetupFailedStatus); nothing has been run,
// opened or created by then.
Options readOptions(int commandType, int argc, char** argv);
