/*
 * Turns one command line into one run and returns the exit status. Help and version are answered
 * first; after that the generate type picks a single handler, and types without a handler here go
 * on to runCommonPath. Each handler reads its own flags, prepares them and passes them to one
 * worker. The host tables are created once in runApp and lent by reference to the paths that need
 * them.
 */
#include "cli/app.h"

#include <ctime>

#include "cli/command_paths.h"
#include "cli/command_support.h"
#include "cli/command_types.h"
#include "cli/date_keywords.h"
#include "cli/parameters.h"
#include "cli/purge_by_age.h"
#include "cli/usage_text.h"
#include "database/live_capture.h"
#include "database/maintenance.h"
#include "dns/dns_report.h"
#include "dns/dns_usage.h"
#include "platform/clock.h"
#include "router/router_commands.h"
#include "router/static_dhcp.h"

namespace {

// The purge options are read before the import, but the purge runs after it, even when the import
// returned a failure status.
int runDnsImport(int argc, char** argv) {
  printAppVersion();
  const PurgeRequest purge = readPurgeRequest(argc, argv, true);
  announce("calling mainInsertDnsQueries...");
  const int result = mainInsertDnsQueries(argc, argv);
  purgeByAge(purge, purge.database, deleteDnsStatsFromSqlite, "deleteDnsStatsFromSqlite");
  // The import's status stands, whatever the purge did.
  return result;
}

int runDnsReport(int iGenerateType, int argc, char** argv, std::time_t tStartProcessing) {
  if (iGenerateType == GENERATE_TYPE_SQLITE_DNS_USAGE_REPORT_CONSOLE) {
    printAppVersion();
  }
  char szLogFileStartFilter[kParameterBufferSize];
  char szLogFileEndFilter[kParameterBufferSize];
  char szDB[kParameterBufferSize];
  char szCustomFilter[kParameterBufferSize];
  char szCustomSortOrder[kParameterBufferSize];
  // The -1 switches off the fallback to a plain argument, so these values can come only from their
  // flags.
  CheckForParameter(APP_FLAG_STARTDATE, argc, argv, szLogFileStartFilter, -1);
  CheckForParameter(APP_FLAG_ENDDATE, argc, argv, szLogFileEndFilter, -1);
  CheckForParameter(APP_FLAG_DB, argc, argv, szDB, -1);
  // This must run before requireDateFilter: an empty filter becomes today's date here, while the
  // check would end the run over it. The 0 asks for YYYYMMDD without separators, exactly the eight
  // characters the check needs.
  ProcessSpecialDateParameter(szLogFileStartFilter, 0);
  ProcessSpecialDateParameter(szLogFileEndFilter, 0);
  // Null means the flag is absent. Otherwise the pointer refers to the local buffer, which must
  // stay in scope until the query call returns.
  const char* customFilter = readOptionalFragment(APP_FLAG_FILTERBY, argc, argv, szCustomFilter);
  const char* customSortOrder =
      readOptionalFragment(APP_FLAG_SORTBY, argc, argv, szCustomSortOrder);
  requireDateFilter(szLogFileStartFilter, APP_FLAG_STARTDATE);
  requireDateFilter(szLogFileEndFilter, APP_FLAG_ENDDATE);

  if (iGenerateType == GENERATE_TYPE_SQLITE_DNS_USAGE_REPORT_CONSOLE) {
    printDateRange(szLogFileStartFilter, szLogFileEndFilter);
  }
  const ipt_display_flags tDisplayFlags = readDisplayFlags(argc, argv);
  mainSelectDnsStatsByCriteria(szDB, szLogFileStartFilter, szLogFileEndFilter, iGenerateType,
                               &tDisplayFlags, tStartProcessing, customSortOrder, customFilter);
  return 0;
}

int runRouterSetup(int argc, char** argv, HostTables& tables) {
  // A positional argument is never taken as the chain name: only the flag replaces the default.
  const char* pIPTableName = DEFAULT_IPTABLE_TRAFFIC_NAME;
  // Declared outside the if because pIPTableName may point into it until the setup call is done.
  char szTrafficName[kParameterBufferSize];
  if (CheckForParameter(APP_FLAG_TRAFFIC_NAME, argc, argv, szTrafficName, -1) >= 0) {
    pIPTableName = szTrafficName;
  }
  return AutoSetupBandwidthMonitoring(tables.usage, pIPTableName);
}

int runLiveImport(int argc, char** argv) {
  printAppVersion();
  // The unit is shared by the whole program and starts as 'M', so it has to be switched before the
  // import begins. It is not switched back here.
  chBytesMeasurementUnitType = 'B';
  const PurgeRequest purge = readPurgeRequest(argc, argv, true);
  announce("calling mainInsertLatestStats...");
  const int result = mainInsertLatestStats(argc, argv);
  purgeByAge(purge, purge.database, deleteStatsFromSqlite, "deleteStatsFromSqlite");
  return result;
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

  const std::time_t tStartProcessing = currentTime();
  int iGenerateType = 0;
  // Type 0, the console report on saved listings, is the starting value; argument 1 is the
  // position for the type.
  CheckForParameterAsInteger(APP_FLAG_GENERATE_TYPE, argc, argv, &iGenerateType, 1);
  const std::unique_ptr<HostTables> tables = makeHostTables();

  switch (iGenerateType) {
    case GENERATE_TYPE_SQLITE_IMPORT_DNS_USAGE:
      return runDnsImport(argc, argv);
    case GENERATE_TYPE_SQLITE_DNS_USAGE_REPORT_CONSOLE:
    case GENERATE_TYPE_SQLITE_DNS_USAGE_REPORT_HTML:
      return runDnsReport(iGenerateType, argc, argv, tStartProcessing);
    case GENERATE_TYPE_SETUP_IPTABLE_USING_TOMATO_STATIC_DHCP:
      return runRouterSetup(argc, argv, *tables);
    case GENERATE_TYPE_SQLITE_IMPORT:
      return runLiveImport(argc, argv);
    default:
      return runCommonPath(iGenerateType, argc, argv, tStartProcessing, *tables);
  }
}
