#include "cli/commands.h"

#include <cstdio>

#include "accounting/archive.h"
#include "accounting/listing_parser.h"
#include "cli/command_support.h"
#include "cli/command_types.h"
#include "cli/purge_by_age.h"
#include "database/bandwidth_writer.h"
#include "database/maintenance.h"
#include "database/usage_queries.h"
#include "database/usage_rows.h"
#include "dns/dns_export.h"
#include "dns/dns_purge.h"
#include "dns/dns_report.h"
#include "metrics/metrics_command.h"
#include "platform/clock.h"
#include "platform/diagnostics.h"
#include "platform/directory.h"
#include "platform/exit.h"
#include "reports/per_day_report.h"
#include "reports/usage_export.h"
#include "router/static_dhcp.h"

namespace {

const char* optional(const std::optional<std::string>& text) {
  return text ? text->c_str() : nullptr;
}

ReportForm bandwidthForm(int commandType) {
  return commandType == GENERATE_TYPE_LOGFILE_HTML || commandType == GENERATE_TYPE_SQLITE_HTML
             ? ReportForm::kHtml
             : ReportForm::kConsole;
}

// The bandwidth export: the host totals, and the rows by day when asked for, from one
// connection; nothing on standard output unless every query succeeded.
int runUsageExport(const Options& options) {
  Database db = Database::openOrExit(options.database.c_str(), OpenMode::kExistingForReading);
  const char* sort = optional(options.customSortOrder);
  const char* filter = optional(options.customFilter);
  UsageExport report{options.range, {}, nullptr, &options.display};
  UsageRows totals =
      selectUsageRows(db, options.range, UsageQuery::kHostTotals, true, sort, filter);
  if (!totals.querySucceeded) {
    return 1;
  }
  report.hostTotals = std::move(totals.rows);
  UsageRows days;
  if (options.perDay) {
    days = selectUsageRows(db, options.range, UsageQuery::kReportDays, true, sort, filter);
    if (!days.querySucceeded) {
      return 1;
    }
    report.dayRows = &days.rows;
  }
  if (options.format == ExportFormat::kCsv) {
    printUsageCsv(stdout, report);
  } else {
    printUsageJson(stdout, report);
  }
  return 0;
}

}  // namespace

int runTestLog(const Options& options, std::time_t started) {
  printDateRange(options.range);
  const std::unique_ptr<HostTables> tables = makeHostTables();
  // The current moment stands for the listing's name, which is where the listing's date comes
  // from.
  const std::time_t now = currentTime();
  char szStamp[50];
  if (!formatLocalTime(now, "%Y%m%d%H%M%S", szStamp, sizeof szStamp)) {
    reportDiagnostic(
        "#1 [%s] Invalid date conversion value specified, returned NULL for tm_now : [%lld]",
        "main", static_cast<long long>(now));
    // Without a stamp the listing has no date, and every reading would land on a made-up day.
    endProcess(1);
  }
  const char* file = options.testLogFile.c_str();
  ProcessLogFile("", szStamp, tables->usage, INCOMING_DATA, 0, file);
  ProcessLogFile("", szStamp, tables->usage, OUTGOING_DATA, 0, file);
  DisplayResults(ReportForm::kConsole, tables->usage, tables->initial, started,
                 options.range.start.text().c_str(), options.range.end.text().c_str(),
                 &options.display, stdout, options.units);
  return 0;
}

int runSavedListings(const Options& options, std::time_t started) {
  if (options.commandType == GENERATE_TYPE_LOGFILE_CONSOLE) {
    printDateRange(options.range);
  }
  const std::unique_ptr<HostTables> tables = makeHostTables();
  const char* start = options.range.start.text().c_str();
  const char* end = options.range.end.text().c_str();
  ProcessTrafficByDirectionFlow(options.logPath.c_str(), options.incomingPrefix.c_str(),
                                INCOMING_DATA, start, end, tables->usage, tables->initial);
  ProcessTrafficByDirectionFlow(options.logPath.c_str(), options.outgoingPrefix.c_str(),
                                OUTGOING_DATA, start, end, tables->usage, tables->initial);
  // The import comes before the report, so a report that fails half-way has stored everything.
  // With no host read there is nothing to record, and no database file is made for it.
  if (options.importDatabase &&
      (tables->usage[0].ip[0] != '\0' || pathKind(*options.importDatabase) != PathKind::kMissing)) {
    importLogfileDataIntoSqlite(options.importDatabase->c_str(), tables->usage, tables->initial);
  }
  // No range titles: the report shows the days the listings actually covered.
  DisplayResults(bandwidthForm(options.commandType), tables->usage, tables->initial, started,
                 nullptr, nullptr, &options.display, stdout, options.units);
  return 0;
}

int runLiveCapture(const Options& options) {
  // The live listing still reads its byte counts through the host table's parser, which takes
  // them in this unit.
  chBytesMeasurementUnitType = 'B';
  announce("calling mainInsertLatestStats...");
  // A failed reading (it stored nothing, and has said why) ends the run: neither the metrics nor
  // the purge follow it.
  if (mainInsertLatestStats(options.live).status == ReadingStatus::kFailed) {
    return 1;
  }
  // Every reading that gets here is committed, and the file follows it; the purge that may come
  // next leaves the figures alone.
  const int metrics =
      options.metricsFile ? writeMetrics({options.database, options.metricsFile}) : 0;
  const bool purged =
      !options.purgeDays || purgeByAge(*options.purgeDays, options.database, deleteStatsFromSqlite,
                                       "deleteStatsFromSqlite");
  if (metrics != 0) {
    return metrics;
  }
  return purged ? 0 : 1;
}

int runDatabaseReport(const Options& options, std::time_t started) {
  // An export is the console report's figures in another form, whichever of 3 and 4 asked.
  const bool console =
      options.commandType == GENERATE_TYPE_SQLITE_CONSOLE || options.format != ExportFormat::kNone;
  if (console) {
    printDateRange(options.range);
  }
  if (options.format != ExportFormat::kNone) {
    return runUsageExport(options);
  }
  // A failed query ends the report at its error line: totals of nothing would read as a range
  // without traffic.
  Database db = Database::openOrExit(options.database.c_str(), OpenMode::kExistingForReading);
  const std::unique_ptr<HostTables> tables = makeHostTables();
  const SelectOutcome read = mainSelectStatsByCriteria(
      options.database.c_str(), options.range, tables->usage, UsageQuery::kHostTotals, console,
      optional(options.customSortOrder), optional(options.customFilter), &db);
  if (!read.querySucceeded) {
    return 1;
  }
  const char* start = options.range.start.text().c_str();
  const char* end = options.range.end.text().c_str();
  if (!options.perDay) {
    DisplayResults(bandwidthForm(options.commandType), tables->usage, tables->initial, started,
                   start, end, &options.display, stdout, options.units);
    return 0;
  }
  const UsageRows days =
      selectUsageRows(db, options.range, UsageQuery::kReportDays, console,
                      optional(options.customSortOrder), optional(options.customFilter));
  if (!days.querySucceeded) {
    return 1;
  }
  const PerDayLook look{&options.display, options.units, options.chart};
  DisplayResultsPerDay(bandwidthForm(options.commandType), days.rows,
                       hostTotalsOf(tables->usage, tables->initial), started, {start, end}, look);
  return 0;
}

int runSummarise(const Options& options) {
  const std::unique_ptr<HostTables> tables = makeHostTables();
  // The count of rows written is in the summary lines; the status says whether it all worked.
  const SummariseOutcome outcome = compressDataIntoDailyStats(
      options.range, options.database.c_str(), tables->usage, tables->initial);
  return outcome.shrunk ? 0 : 1;
}

int runRouterSetup(const Options& options) {
  return AutoSetupBandwidthMonitoring(options.setup);
}

int runShrink(const Options& options) {
  const bool purged =
      !options.purgeDays || purgeByAge(*options.purgeDays, options.database, deleteStatsFromSqlite,
                                       "deleteStatsFromSqlite");
  // The shrink runs after a failed purge too: it is the command's own step.
  const bool shrunk = vacuumDB(options.database.c_str());
  return purged && shrunk ? 0 : 1;
}

int runDnsImport(const Options& options) {
  announce("calling mainInsertDnsQueries...");
  const int result = mainInsertDnsQueries(options.dns);
  const bool purged =
      !options.purgeDays || purgeByAge(*options.purgeDays, options.database,
                                       deleteDnsStatsFromSqlite, "deleteDnsStatsFromSqlite");
  // The import's failure status stands, whatever the purge did.
  if (result != 0) {
    return result;
  }
  return purged ? 0 : 1;
}

int runDnsReport(const Options& options, std::time_t started) {
  const bool console = options.commandType == GENERATE_TYPE_SQLITE_DNS_USAGE_REPORT_CONSOLE ||
                       options.format != ExportFormat::kNone;
  if (console) {
    printDateRange(options.range);
  }
  if (options.format != ExportFormat::kNone) {
    const bool ok = exportDnsStatsByCriteria(
        options.database.c_str(), options.range, options.format, &options.display, true,
        optional(options.customSortOrder), optional(options.customFilter));
    return ok ? 0 : 1;
  }
  const bool ok = mainSelectDnsStatsByCriteria(
      options.database.c_str(), options.range, console ? ReportForm::kConsole : ReportForm::kHtml,
      &options.display, started, optional(options.customSortOrder), optional(options.customFilter));
  return ok ? 0 : 1;
}

int runMetrics(const Options& options) {
  return writeMetrics({options.database, options.metricsFile});
}
