#include "cli/app.h"

#include <ctime>

#include "cli/command_types.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/parameters.h"
#include "cli/usage_text.h"
#include "platform/clock.h"
#include "platform/console.h"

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

}  // namespace

int runApp(int argc, char** argv) {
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
  const Options options = readOptions(commandType, argc, argv);
  const ScopedMessageStream messages(options.messages);
  // An export goes with the console commands: its version line is on the message stream.
  if (printsVersionLine(commandType) || options.format != ExportFormat::kNone) {
    printAppVersion(options.messages);
  }
  return dispatch(options, started);
}
