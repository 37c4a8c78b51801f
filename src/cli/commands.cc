#include "cli/commands.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "accounting/archive.h"
#include "accounting/listing_parser.h"
#include "cli/command_support.h"
#include "cli/command_types.h"
#include "cli/exit.h"
#include "cli/purge_by_age.h"
#include "database/bandwidth_writer.h"
#include "database/maintenance.h"
#include "database/usage_rows.h"
#include "dns/dns_export.h"
#include "dns/dns_purge.h"
#include "dns/dns_report.h"
#include "metrics/metrics_command.h"
#include "platform/clock.h"
#include "platform/diagnostics.h"
#include "platform/directory.h"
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

// The host totals (or device totals) of a report, and its rows by day when asked for.
struct ReportRows {
  UsageRows totals;
  UsageRows days;
};

// Both from one connection, echoed when echo is set; nullopt once a query has failed (it has
// printed its error line, and nothing is to follow it).
std::optional<ReportRows> selectReportRows(Database& db, const Options& options, bool echo) {
  const char* sort = optional(options.customSortOrder);
  const char* filter = optional(options.customFilter);
  ReportRows read;
  read.totals = options.byDevice ? selectDeviceRows(db, options.range, false, echo, sort, filter,
                                                    kTotalsReadingPlace)
                                 : selectUsageRows(db, options.range, UsageQuery::kHostTotals, echo,
                                                   sort, filter, kTotalsReadingPlace);
  if (!read.totals.querySucceeded) {
    return std::nullopt;
  }
  if (options.perDay) {
    read.days = options.byDevice ? selectDeviceRows(db, options.range, true, echo, sort, filter)
                                 : selectUsageRows(db, options.range, UsageQuery::kReportDays, echo,
                                                   sort, filter);
    if (!read.days.querySucceeded) {
      return std::nullopt;
    }
    // A reading between the two statements may have brought a device that only the days hold.
    read.totals.deviceNames.merge(read.days.deviceNames);
  }
  return read;
}

// The bandwidth export: the host totals, and the rows by day when asked for, from one
// connection; nothing on standard output unless every query succeeded.
int runUsageExport(const Options& options) {
  std::optional<Database> opened =
      Database::open(options.database.c_str(), OpenMode::kExistingForReading);
  if (!opened) {
    return 1;
  }
  std::optional<ReportRows> read = selectReportRows(*opened, options, true);
  if (!read) {
    return 1;
  }
  UsageExport report{options.range, std::move(read->totals.rows), nullptr, &options.display};
  if (options.perDay) {
    report.dayRows = &read->days.rows;
  }
  if (options.byDevice) {
    report.devices = &read->totals.deviceNames;
  }
  if (options.format == ExportFormat::kCsv) {
    printUsageCsv(stdout, report);
  } else {
    printUsageJson(stdout, report);
  }
  return 0;
}

// The fold's days as the import stores them: one midnight row per host and day of its window,
// days without traffic included.
std::vector<StoredRow> importedRowsOf(const ListingFold& fold) {
  std::vector<StoredRow> rows;
  for (UsageRow& day : fold.dayRows()) {
    rows.push_back(
        StoredRow{day.day + " 00:00:00", std::move(day.host), "", day.inBytes, day.outBytes});
  }
  return rows;
}

}  // namespace

int runTestLog(const Options& options, std::time_t started) {
  printDateRange(options.range);
  // The current moment stands for the listing's name, which is where the listing's date comes
  // from.
  const std::time_t now = currentTime();
  char szStamp[50];
  if (!formatLocalTime(now, "%Y%m%d%H%M%S", szStamp, sizeof szStamp)) {
    reportDiagnostic(
        "#1 [%s] Invalid date conversion value specified, returned NULL for tm_now : [%lld]",
        "main", static_cast<long long>(now));
    // Without a stamp the listing has no date, and every reading would land on a made-up day.
    return 1;
  }
  ListingFold fold;
  for (const int direction : {INCOMING_DATA, OUTGOING_DATA}) {
    // A listing that cannot be opened reads as one without rows.
    if (const auto read = readSavedListing(options.testLogFile, szStamp, direction)) {
      fold.add(read->hosts, listingDateOf(szStamp), direction);
    }
  }
  DisplayResults(ReportForm::kConsole, fold.hostTotals(), started,
                 ReportTitles{options.range.start.text(), options.range.end.text()},
                 &options.display, stdout, options.units);
  return 0;
}

int runSavedListings(const Options& options, std::time_t started) {
  if (options.commandType == GENERATE_TYPE_LOGFILE_CONSOLE) {
    printDateRange(options.range);
  }
  const std::string& start = options.range.start.text();
  const std::string& end = options.range.end.text();
  ListingFold fold;
  if (!foldSavedListings(options.logPath, options.incomingPrefix, INCOMING_DATA, start, end,
                         fold) ||
      !foldSavedListings(options.logPath, options.outgoingPrefix, OUTGOING_DATA, start, end,
                         fold)) {
    return 1;
  }
  // The import comes before the report, so a report that fails half-way has stored everything.
  // With no host read there is nothing to record, and no database file is made for it.
  if (options.importDatabase &&
      (!fold.hosts().empty() || pathKind(*options.importDatabase) != PathKind::kMissing) &&
      !importRows(options.importDatabase->c_str(), importedRowsOf(fold))) {
    return 1;
  }
  // No range titles: the report shows the days the listings actually covered.
  DisplayResults(bandwidthForm(options.commandType), fold.hostTotals(), started,
                 titlesOf(fold.window()), &options.display, stdout, options.units);
  return 0;
}

int runLiveCapture(const Options& options) {
  announce("calling mainInsertLatestStats...");
  // A failed reading (it stored nothing, and has said why) ends the run: neither the metrics nor
  // the purge follow it.
  if (mainInsertLatestStats(options.live).status == ReadingStatus::kFailed) {
    return 1;
  }
  // Every reading that gets here is committed, and the file follows it; the purge that may come
  // next leaves the figures alone.
  // The metrics take the static hosts from where the reading took them.
  const LiveCaptureRequest& live = options.live;
  const int metrics =
      options.metricsFile
          ? writeMetrics({options.database, options.metricsFile,
                          !live.getCommand || live.staticHosts, live.staticHosts, live.files})
          : 0;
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
  std::optional<Database> db =
      Database::open(options.database.c_str(), OpenMode::kExistingForReading);
  if (!db) {
    return 1;
  }
  // A failed query ends the report at its error line: totals of nothing would read as a range
  // without traffic.
  const std::optional<ReportRows> read = selectReportRows(*db, options, console);
  if (!read) {
    return 1;
  }
  const DeviceNames* devices = options.byDevice ? &read->totals.deviceNames : nullptr;
  const ReportTitles titles{options.range.start.text(), options.range.end.text()};
  if (!options.perDay) {
    DisplayResults(bandwidthForm(options.commandType), read->totals.rows, started, titles,
                   &options.display, stdout, options.units, devices);
    return 0;
  }
  const PerDayLook look{&options.display, options.units, options.chart, devices};
  DisplayResultsPerDay(bandwidthForm(options.commandType), read->days.rows, read->totals.rows,
                       started, titles, look);
  return 0;
}

int runSummarise(const Options& options) {
  // The count of rows written is in the summary lines; the status says whether it all worked.
  const SummariseOutcome outcome =
      compressDataIntoDailyStats(options.range, options.database.c_str());
  return outcome.committed && outcome.shrunk ? 0 : 1;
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
  const DnsImportOutcome imported = mainInsertDnsQueries(options.dns);
  if (!imported.stored) {
    return 1;  // a database that could not be written is not purged either
  }
  const bool purged =
      !options.purgeDays || purgeByAge(*options.purgeDays, options.database,
                                       deleteDnsStatsFromSqlite, "deleteDnsStatsFromSqlite");
  return imported.logsRead && purged ? 0 : 1;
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
