#include "cli/app.h"

#include <cstdio>
#include <ctime>
#include <string>

#include "cli/command_types.h"
#include "cli/commands.h"
#include "cli/exit.h"
#include "cli/options.h"
#include "cli/parameters.h"
#include "cli/usage_text.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "router/static_dhcp.h"

namespace {

bool printsVersionLine(int commandType) {
  switch (commandType) {
    case GENERATE_TYPE_SQLITE_IMPORT_DNS_USAGE:
    case GENERATE_TYPE_SQLITE_DNS_USAGE_REPORT_CONSOLE:
    case GENERATE_TYPE_SQLITE_IMPORT:
    case GENERATE_TYPE_TESTLOG_PARSE:
    case GENERATE_TYPE_LOGFILE_CONSOLE:
    case GENERATE_TYPE_SQLITE_CONSOLE:
    case GENERATE_TYPE_SQLITE_DATACOMPRESS:
    case GENERATE_TYPE_SHRINK_DATABASE:
    case GENERATE_TYPE_METRICS:
      return true;
    default:
      return false;
  }
}

int dispatch(const Options& options, std::time_t started) {
  switch (options.commandType) {
    case GENERATE_TYPE_TESTLOG_PARSE:
      return runTestLog(options, started);
    case GENERATE_TYPE_SQLITE_IMPORT:
      return runLiveCapture(options);
    case GENERATE_TYPE_SQLITE_CONSOLE:
    case GENERATE_TYPE_SQLITE_HTML:
      return runDatabaseReport(options, started);
    case GENERATE_TYPE_SQLITE_DATACOMPRESS:
      return runSummarise(options);
    case GENERATE_TYPE_SETUP_IPTABLE_USING_TOMATO_STATIC_DHCP:
      return runRouterSetup(options);
    case GENERATE_TYPE_SHRINK_DATABASE:
      return runShrink(options);
    case GENERATE_TYPE_SQLITE_IMPORT_DNS_USAGE:
      return runDnsImport(options);
    case GENERATE_TYPE_SQLITE_DNS_USAGE_REPORT_CONSOLE:
    case GENERATE_TYPE_SQLITE_DNS_USAGE_REPORT_HTML:
      return runDnsReport(options, started);
    case GENERATE_TYPE_METRICS:
      return runMetrics(options);
    default:  // 0 and 1: readCommandType refuses every other value
      return runSavedListings(options, started);
  }
}

// A reading or a DNS import with nothing after the command type: the lines the worker has always
// printed before its usage line, and that line with the name the program was called by. The
// refusal of the missing database follows.
void printWorkerUsage(int commandType, int argc, char** argv) {
  const bool reading = commandType == GENERATE_TYPE_SQLITE_IMPORT;
  if (argc > 2 || (!reading && commandType != GENERATE_TYPE_SQLITE_IMPORT_DNS_USAGE)) {
    return;
  }
  const char* name = argv[0] != nullptr ? argv[0] : "vellumtap";
  printAppVersion(stdout);
  if (reading) {
    std::printf("calling mainInsertLatestStats...\n");
    std::printf("Usage: %s 2 DATABASE GET-STATS-CMD CLEAR-STATS-CMD\n", name);
  } else {
    std::printf("calling mainInsertDnsQueries...\n");
    std::printf("Usage: %s %d DATABASE LOGFILE\n", name, GENERATE_TYPE_SQLITE_IMPORT_DNS_USAGE);
  }
  flushOutput(stdout);
}

// How the end of a run is judged, once its command type is known.
struct RunEnd {
  int failureStatus = 1;
  bool outputChecked = false;  // the command checked standard output itself and said why
};

int runCommandLine(int argc, char** argv, RunEnd& end) {
  // "--help" wins over every other argument, "--version" included.
  if (IsParameterEnabled(APP_FLAG_HELP, argc, argv) || argc <= 1) {
    printUsage(argc > 0 && argv != nullptr ? argv[0] : nullptr);
    return -1;
  }
  if (IsParameterEnabled(APP_FLAG_VERSION, argc, argv)) {
    printAppVersion();
    return 0;
  }

  const std::time_t started = currentTime();
  const int commandType = readCommandType(argc, argv);
  if (commandType == GENERATE_TYPE_SETUP_IPTABLE_USING_TOMATO_STATIC_DHCP) {
    end.failureStatus = kSetupFailedStatus;  // 1 would read as one static host found
  }
  printWorkerUsage(commandType, argc, argv);
  const Options options = readOptions(commandType, argc, argv);
  end.outputChecked = commandType == GENERATE_TYPE_METRICS && !options.metricsFile;
  const ScopedMessageStream messages(options.messages);
  // An export goes with the console commands: its version line is on the message stream.
  if (printsVersionLine(commandType) || options.format != ExportFormat::kNone) {
    printAppVersion(options.messages);
  }
  return dispatch(options, started);
}

// What a run writes to standard output is its result: a report, page or export that did not
// arrive there (a full disk, a closed pipe) fails the run, whatever the command did before.
int withOutputChecked(int status, const RunEnd& end) {
  std::string reason;
  if (end.outputChecked || standardOutputWritten(&reason)) {
    return status;
  }
  std::fprintf(stderr, "vellumtap: cannot write to standard output%s%s\n",
               reason.empty() ? "" : ": ", reason.c_str());
  return end.failureStatus;
}

}  // namespace

int runApp(int argc, char** argv) {
  RunEnd end;
  int status;
  try {
    status = runCommandLine(argc, argv, end);
  } catch (const ExitRequest& request) {
    status = request.status;
  }
  return withOutputChecked(status, end);
}
