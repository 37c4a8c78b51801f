/*
 * Carries out the command types that runApp does not handle itself. Shrinking and the test listing
 * branch off first, as neither reads date filters from the command line; the others share one
 * reading of the start and end filters before they split up. The reporting paths hand the usage
 * table to a worker first and to DisplayResults afterwards, so that order matters. The positions
 * given to CheckForParameter belong to the command type: the database is argument 2 for shrinking
 * but argument 4 for a database report.
 */
#include <cstdio>

#include "accounting/archive.h"
#include "accounting/listing_parser.h"
#include "cli/command_paths.h"
#include "cli/command_types.h"
#include "cli/date_keywords.h"
#include "cli/parameters.h"
#include "cli/purge_by_age.h"
#include "cli/usage_text.h"
#include "database/bandwidth_writer.h"
#include "database/maintenance.h"
#include "database/usage_queries.h"
#include "platform/clock.h"
#include "platform/diagnostics.h"
#include "platform/exit.h"

namespace {

// The HTML types 1 and 4 and unknown values take the default, so they run without a version line.
// A new type does the same until it is listed here.
bool printsVersionLine(int iGenerateType) {
  switch (iGenerateType) {
    case GENERATE_TYPE_TESTLOG_PARSE:
    case GENERATE_TYPE_LOGFILE_CONSOLE:
    case GENERATE_TYPE_SQLITE_CONSOLE:
    case GENERATE_TYPE_SQLITE_DATACOMPRESS:
    case GENERATE_TYPE_SHRINK_DATABASE:
      return true;
    default:
      return false;
  }
}

// Purges first and vacuums second: SQLite normally keeps the pages of deleted rows in the file
// until a VACUUM rebuilds it, so the reverse order would leave the purged space in place.
int runShrink(int argc, char** argv) {
  char szDatabase[kParameterBufferSize];
  CheckForParameter(APP_FLAG_DB, argc, argv, szDatabase, 2);
  // The imports pass true and purge the database named in the request. Here the path has already
  // been read, possibly from argument 2, so szDatabase serves both the purge and the vacuum.
  const PurgeRequest purge = readPurgeRequest(argc, argv, false);
  purgeByAge(purge, szDatabase, deleteStatsFromSqlite, "deleteStatsFromSqlite");
  vacuumDB(szDatabase);
  return 0;
}

// Reads one listing file twice, as incoming and as outgoing traffic; the current moment stands
// for the listing's name, which is where the parser takes the listing's date from.
int runTestLog(int argc, char** argv, std::time_t tStartProcessing, HostTables& tables) {
  char szTestLogFile[kParameterBufferSize];
  CheckForParameter(APP_FLAG_TEST_LOGFILE, argc, argv, szTestLogFile, 2);
  char szLogFileStartFilter[kParameterBufferSize] = "";
  char szLogFileEndFilter[kParameterBufferSize] = "";
  // The range is fixed to today instead of being read from flags. The keyword is written first and
  // then replaced in place by the date.
  std::snprintf(szLogFileStartFilter, sizeof szLogFileStartFilter, "%s", TODAYS_DATE_KEYWORD);
  std::snprintf(szLogFileEndFilter, sizeof szLogFileEndFilter, "%s", TODAYS_DATE_KEYWORD);
  ProcessSpecialDateParameter(szLogFileStartFilter, 0);
  ProcessSpecialDateParameter(szLogFileEndFilter, 0);
  printDateRange(szLogFileStartFilter, szLogFileEndFilter);

  const std::time_t now = currentTime();
  char szStamp[50];
  // The format yields 4+2+2+2+2+2 = 14 digits, the exact length listingDateOf needs. With one
  // character fewer it would return 0 instead of a date.
  if (!formatLocalTime(now, "%Y%m%d%H%M%S", szStamp, sizeof szStamp)) {
    reportDiagnostic(
        "#1 [%s] Invalid date conversion value specified, returned NULL for tm_now : [%lld]",
        "main", static_cast<long long>(now));
    // Without a stamp the listing has no date, and every reading would land on a made-up day.
    endProcess(1);
  }
  ProcessLogFile("", szStamp, tables.usage, INCOMING_DATA, 0, szTestLogFile);
  ProcessLogFile("", szStamp, tables.usage, OUTGOING_DATA, 0, szTestLogFile);

  const ipt_display_flags tDisplayFlags = readDisplayFlags(argc, argv);
  DisplayResults(GENERATE_TYPE_TESTLOG_PARSE, tables.usage, tables.initial, tStartProcessing,
                 szLogFileStartFilter, szLogFileEndFilter, &tDisplayFlags);
  return 0;
}

int runDatabaseReport(int iGenerateType, int argc, char** argv, std::time_t tStartProcessing,
                      HostTables& tables, const char* szLogFileStartFilter,
                      const char* szLogFileEndFilter) {
  char szCustomFilter[kParameterBufferSize];
  char szCustomSortOrder[kParameterBufferSize];
  char szDB[kParameterBufferSize];
  // Either pointer may be null, meaning the flag was not given; an empty text means it was given
  // without a value. Both point into the local buffers above.
  const char* customFilter = readOptionalFragment(APP_FLAG_FILTERBY, argc, argv, szCustomFilter);
  const char* customSortOrder =
      readOptionalFragment(APP_FLAG_SORTBY, argc, argv, szCustomSortOrder);
  // Argument 4 follows the type, the start date and the end date, which take positions 1 to 3.
  CheckForParameter(APP_FLAG_DB, argc, argv, szDB, 4);
  // Checked before the query so that a filter that is too short ends the run with status 1 while
  // the database is still untouched.
  requireDateFilter(szLogFileStartFilter, APP_FLAG_STARTDATE);
  requireDateFilter(szLogFileEndFilter, APP_FLAG_ENDDATE);

  if (iGenerateType == GENERATE_TYPE_SQLITE_CONSOLE) {
    printDateRange(szLogFileStartFilter, szLogFileEndFilter);
  }
  // Only the usage table goes to the query. The initial table reaches DisplayResults as
  // makeHostTables left it, cleared.
  mainSelectStatsByCriteria(szDB, szLogFileStartFilter, szLogFileEndFilter, tables.usage,
                            iGenerateType, customSortOrder, customFilter);
  const ipt_display_flags tDisplayFlags = readDisplayFlags(argc, argv);
  DisplayResults(iGenerateType, tables.usage, tables.initial, tStartProcessing,
                 szLogFileStartFilter, szLogFileEndFilter, &tDisplayFlags);
  return 0;
}

// Types 0 and 1, and every unknown value (which gets neither the import nor a report).
int runSavedListings(int iGenerateType, int argc, char** argv, std::time_t tStartProcessing,
                     HostTables& tables, const char* szLogFileStartFilter,
                     const char* szLogFileEndFilter) {
  char szLogPath[kParameterBufferSize];
  char szIncomingDataLogfilePrefix[kParameterBufferSize];
  char szOutgoingDataLogfilePrefix[kParameterBufferSize];
  // Starts empty because it is read only when an import is requested.
  char szSpecialFlagsValue[kParameterBufferSize] = "";
  CheckForParameter(APP_FLAG_LOGFILE_PATH, argc, argv, szLogPath, 4);
  // An empty path means the current directory. The replacement ends in a slash.
  if (szLogPath[0] == '\0') {
    std::snprintf(szLogPath, sizeof szLogPath, "./");
  }
  CheckForParameter(APP_FLAG_LOGFILE_INCOMING, argc, argv, szIncomingDataLogfilePrefix, 5);
  CheckForParameter(APP_FLAG_LOGFILE_OUTGOING, argc, argv, szOutgoingDataLogfilePrefix, 6);
  // The type test matters because unknown values also reach this function: without it, the import
  // flag would make them write to the database.
  const bool bImport = (iGenerateType == GENERATE_TYPE_LOGFILE_CONSOLE ||
                        iGenerateType == GENERATE_TYPE_LOGFILE_HTML) &&
                       IsParameterEnabled(APP_FLAG_IMPORT_LOGFILEDATA, argc, argv);
  if (bImport) {
    CheckForParameter(APP_FLAG_IMPORT_LOGFILEDATA, argc, argv, szSpecialFlagsValue, 7);
  }
  requireDateFilter(szLogFileStartFilter, APP_FLAG_STARTDATE);
  requireDateFilter(szLogFileEndFilter, APP_FLAG_ENDDATE);

  if (iGenerateType == GENERATE_TYPE_LOGFILE_CONSOLE) {
    printDateRange(szLogFileStartFilter, szLogFileEndFilter);
  }
  ProcessTrafficByDirectionFlow(szLogPath, szIncomingDataLogfilePrefix, INCOMING_DATA,
                                szLogFileStartFilter, szLogFileEndFilter, tables.usage,
                                tables.initial);
  ProcessTrafficByDirectionFlow(szLogPath, szOutgoingDataLogfilePrefix, OUTGOING_DATA,
                                szLogFileStartFilter, szLogFileEndFilter, tables.usage,
                                tables.initial);
  // The import comes before the report, so a report that fails half-way has stored everything.
  if (bImport) {
    importLogfileDataIntoSqlite(szSpecialFlagsValue, tables.usage, tables.initial);
  }
  const ipt_display_flags tDisplayFlags = readDisplayFlags(argc, argv);
  // No range titles: the report shows the days the listings actually covered.
  DisplayResults(iGenerateType, tables.usage, tables.initial, tStartProcessing, nullptr, nullptr,
                 &tDisplayFlags);
  return 0;
}

}  // namespace

// Returns the worker's own status for compressing; the other paths return 0 once they reach their
// end. A filter that fails requireDateFilter leaves through endProcess instead.
int runCommonPath(int iGenerateType, int argc, char** argv, std::time_t tStartProcessing,
                  HostTables& tables) {
  if (printsVersionLine(iGenerateType)) {
    printAppVersion();
  }
  // This type and the test listing must leave before the filters are read: their argument 2 is a
  // database path or a listing file, which would otherwise be taken as the start date.
  if (iGenerateType == GENERATE_TYPE_SHRINK_DATABASE) {
    return runShrink(argc, argv);
  }
  if (iGenerateType == GENERATE_TYPE_TESTLOG_PARSE) {
    return runTestLog(argc, argv, tStartProcessing, tables);
  }

  char szLogFileStartFilter[kParameterBufferSize];
  char szLogFileEndFilter[kParameterBufferSize];
  CheckForParameter(APP_FLAG_STARTDATE, argc, argv, szLogFileStartFilter, 2);
  CheckForParameter(APP_FLAG_ENDDATE, argc, argv, szLogFileEndFilter, 3);
  // An empty filter becomes today and a keyword becomes its date, but other text stays as typed.
  // That is why each path below still calls requireDateFilter: "202401" passes through here
  // unchanged and is then refused, having 6 characters instead of at least 8.
  ProcessSpecialDateParameter(szLogFileStartFilter, 0);
  ProcessSpecialDateParameter(szLogFileEndFilter, 0);

  if (iGenerateType == GENERATE_TYPE_SQLITE_DATACOMPRESS) {
    char szDatabase[kParameterBufferSize];
    CheckForParameter(APP_FLAG_DB, argc, argv, szDatabase, 4);
    requireDateFilter(szLogFileStartFilter, APP_FLAG_STARTDATE);
    requireDateFilter(szLogFileEndFilter, APP_FLAG_ENDDATE);
    return compressDataIntoDailyStats(szLogFileStartFilter, szLogFileEndFilter, szDatabase,
                                      tables.usage, tables.initial, iGenerateType);
  }
  if (iGenerateType == GENERATE_TYPE_SQLITE_CONSOLE || iGenerateType == GENERATE_TYPE_SQLITE_HTML) {
    return runDatabaseReport(iGenerateType, argc, argv, tStartProcessing, tables,
                             szLogFileStartFilter, szLogFileEndFilter);
  }
  // Types 0 and 1 end up here along with every number no earlier test matched. The types runApp
  // handles itself do not arrive.
  return runSavedListings(iGenerateType, argc, argv, tStartProcessing, tables, szLogFileStartFilter,
                          szLogFileEndFilter);
}
