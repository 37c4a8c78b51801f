/*
 * Turns the command line into one checked Options value. readCommandType settles the type first;
 * readOptions then gives a Reader the parsed line and an Options to fill. Values are read before
 * they are judged: readFor runs the reads and checks of one type, while the report and router
 * flags are read ahead of it and judged after it, since the router check looks at a value that
 * readFor has filled in. A bad value ends in a refuse call on the CommandLine, and the code after
 * such a call relies on its not returning.
 */
#include "cli/options.h"

#include <algorithm>
#include <string_view>

#include "cli/command_line.h"
#include "cli/command_types.h"
#include "cli/date_keywords.h"
#include "cli/parameters.h"
#include "platform/directory.h"
#include "platform/file_text.h"
#include "platform/text.h"
#include "router/nft_counters.h"
#include "router/router_commands.h"
#include "router/static_dhcp.h"
#include "router/static_hosts.h"

namespace {

// Applies to period keywords in every month: a start day of 31 is accepted in February too, where
// resolving it gives the month's last day.
constexpr int kLongestDayOfMonth = 31;
constexpr std::size_t kLongestChainName = 28;  // what iptables accepts
// A static hosts file is a configuration file; anything larger is no such file.
constexpr std::size_t kLongestStaticHostsFile = 16 * 1024 * 1024;

// A plain range test, so the types must stay numbered without gaps: -1 to 11 pass, -2 and 12 do
// not.
bool isDefinedCommandType(int type) {
  return type >= GENERATE_TYPE_TESTLOG_PARSE && type <= GENERATE_TYPE_METRICS;
}

// For these types checkRange refuses a range with a time of day in it.
bool countsWholeDays(int type) {
  return type == GENERATE_TYPE_LOGFILE_CONSOLE || type == GENERATE_TYPE_LOGFILE_HTML ||
         type == GENERATE_TYPE_SQLITE_DATACOMPRESS;
}

// The folder a file named by path is made in.
std::string folderOf(const std::string& path) {
  // The slash is kept, so that a file in the root folder gives "/" and not an empty path:
  // "data/usage.db" gives "data/", and a bare "usage.db" gives ".".
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

bool isDatabaseReport(int type) {
  return type == GENERATE_TYPE_SQLITE_CONSOLE || type == GENERATE_TYPE_SQLITE_HTML;
}

// The types that take a csv or json format: 3, 4, 9 and 10.
bool exports(int type) {
  return isDatabaseReport(type) || type == GENERATE_TYPE_SQLITE_DNS_USAGE_REPORT_CONSOLE ||
         type == GENERATE_TYPE_SQLITE_DNS_USAGE_REPORT_HTML;
}

// The types that take units=auto: the bandwidth reports from listings or the database, not the DNS
// reports.
bool showsAmounts(int type) {
  return isDatabaseReport(type) || type == GENERATE_TYPE_TESTLOG_PARSE ||
         type == GENERATE_TYPE_LOGFILE_CONSOLE || type == GENERATE_TYPE_LOGFILE_HTML;
}

// For these types readOptions sends messages to standard error, which keeps them out of the page.
bool writesHtml(int type) {
  return type == GENERATE_TYPE_LOGFILE_HTML || type == GENERATE_TYPE_SQLITE_HTML ||
         type == GENERATE_TYPE_SQLITE_DNS_USAGE_REPORT_HTML;
}

// Reads and checks the options of one command type; each method reads what the command has
// always read, in the order it has always read it.
class Reader {
 public:
  // Both are kept as references, so the line and the options must outlive the Reader.
  Reader(const CommandLine& line, Options& options) : line_(line), options_(options) {}
  const Options& options() const { return options_; }

  // Each fallback is the argument position used when the flag is absent. A bound given neither way
  // becomes an empty text, which checkDateBound later resolves to today.
  void dateRange(int startFallback, int endFallback) {
    startText_ = line_.value(APP_FLAG_STARTDATE, startFallback).value_or("");
    endText_ = line_.value(APP_FLAG_ENDDATE, endFallback).value_or("");
  }

  // Takes its text by value because the resolved date replaces it; bound is written only once
  // every check has passed.
  void checkDateBound(const char* flag, std::string text, DateFilter& bound) {
    const int startDay = monthlyStartDay(text);
    // Text without a period keyword gives -1 and passes. "lastperiod=32" gives 32, while
    // "lastperiod=123" and "lastperiod=" give 0, and all three are refused. This has to come
    // before the keywords are resolved, because resolving "lastperiod=32" would quietly take it as
    // day 31.
    if (startDay == 0 || startDay > kLongestDayOfMonth) {
      line_.refuse("%s [%s]: %s takes a day of the month from 1 to %d", flag, text.c_str(),
                   std::string(periodKeyword(text)).c_str(), kLongestDayOfMonth);
    }
    // Compares pointers, not letters, so callers must pass the APP_FLAG_ENDDATE constant itself.
    // The bound matters for month keywords: in June 2024 "lastmonth" becomes 20240501 as a start
    // and 20240531 as an end.
    const DateBound end = flag == APP_FLAG_ENDDATE ? DateBound::kEnd : DateBound::kStart;
    text = resolveDateKeywords(text, false, end);
    // Judged after resolving, since text that is no keyword comes back unchanged, and a keyword
    // comes back empty when local time cannot be had.
    if (const std::optional<std::string> problem = dateFilterProblem(text)) {
      line_.refuse(
          "%s needs a date of the form YYYYMMDD, \"YYYYMMDD hh:mm\" or "
          "\"YYYYMMDD hh:mm:ss\", not [%s]: %s",
          flag, text.c_str(), problem->c_str());
    }
    bound = DateFilter(std::move(text));
  }

  // Both bounds are resolved and stored before they are compared, so "today-7" and "today" are
  // weighed as dates, not as words.
  void checkRange() {
    checkDateBound(APP_FLAG_STARTDATE, startText_, options_.range.start);
    checkDateBound(APP_FLAG_ENDDATE, endText_, options_.range.end);
    const DateRange& range = options_.range;
    if (countsWholeDays(options_.commandType) && range.usesTimeOfDay()) {
      line_.refuse("command type %d counts whole days: give %s and %s as YYYYMMDD, not [%s] - [%s]",
                   options_.commandType, APP_FLAG_STARTDATE, APP_FLAG_ENDDATE,
                   range.start.text().c_str(), range.end.text().c_str());
    }
    // Equal bounds pass: they make a range of a single day or moment.
    if (range.start.sortKey() > range.end.sortKey()) {
      line_.refuse("the range runs backwards: %s [%s] is after %s [%s]", APP_FLAG_STARTDATE,
                   range.start.text().c_str(), APP_FLAG_ENDDATE, range.end.text().c_str());
    }
  }

  // A missing name becomes an empty one, which checkExistingDatabase refuses.
  void database(int fallback) {
    options_.database = line_.value(APP_FLAG_DB, fallback).value_or("");
  }

  // For commands that work on rows already stored. Only the path is judged and nothing is opened,
  // so a file passes here whatever it holds.
  void checkExistingDatabase() {
    const std::string& path = options_.database;
    if (path.empty()) {
      line_.refuse("command type %d needs a database: %sFILE", options_.commandType, APP_FLAG_DB);
    }
    const PathKind kind = pathKind(path);
    if (kind == PathKind::kMissing) {
      line_.refuse(
          "database [%s] does not exist; a reading or an import creates it, or run: "
          "sqlite3 %s < vellumtap.sql",
          path.c_str(), path.c_str());
    }
    if (kind == PathKind::kDirectory) {
      line_.refuse("database [%s] is a folder, not a database file", path.c_str());
    }
  }

  // A database the command may create: it needs a name and a folder to be made in.
  void recordingDatabase(const std::string& path, const char* flag) {
    // The path may come from either of two flags, so the message names the one the caller passes
    // in. A missing file is accepted as long as its folder exists.
    if (path.empty()) {
      line_.refuse("command type %d needs a database: %sFILE", options_.commandType, flag);
    }
    if (pathKind(path) == PathKind::kDirectory) {
      line_.refuse("database [%s] is a folder, not a database file", path.c_str());
    }
    if (pathKind(folderOf(path)) != PathKind::kDirectory) {
      line_.refuse("the folder of database [%s] does not exist", path.c_str());
    }
  }

  // Both stay unset when their flags are absent, which keeps "not given" apart from an empty text.
  void optionalFragments() {
    options_.customFilter = line_.value(APP_FLAG_FILTERBY);
    options_.customSortOrder = line_.value(APP_FLAG_SORTBY);
  }

  void displayFlags() {
    ipt_display_flags& flags = options_.display;
    flags.bShowAdditionalHostInfo = line_.has(APP_FLAG_MOREHOSTINFO) ? 1 : 0;
    flags.bShowAdditionalHostInfoAppend = line_.has(APP_FLAG_MOREHOSTINFO_APPEND) ? 1 : 0;
    flags.bShowHostnameOnly = line_.has(APP_FLAG_HOSTNAME_ONLY) ? 1 : 0;
  }

  // flags=purgeoldrecords=N: a purge is due for N above 0; an empty value, 0 or less mean none.
  void purgeAge() {
    // An absent flag and an empty value end here, before the number is read, so that an empty
    // value is not refused as a bad number.
    const std::optional<std::string> text = line_.value(APP_FLAG_PURGE_OLD_RECORDS);
    if (!text || text->empty()) {
      return;
    }
    const std::optional<int> days = wholeNumber(*text);
    if (!days) {
      line_.refuse("%s needs a number of days, not [%s]", APP_FLAG_PURGE_OLD_RECORDS,
                   text->c_str());
    }
    // purgeDays is written only for a due purge: 30 sets it, while 0 and -5 leave the value a
    // fresh Options starts with.
    if (*days > 0) {
      options_.purgeDays = *days;
    }
  }

  // flags=perday, flags=chart, flags=format=, flags=units= and flags=by=, for any command type;
  // whether the type takes them is checked with the rest.
  void reportFlags() {
    // The two switches go straight into the options; the three texts wait in the Reader until
    // checkReportFlags turns them into settings.
    options_.perDay = line_.has(APP_FLAG_PERDAY);
    options_.chart = line_.has(APP_FLAG_CHART);
    formatText_ = line_.value(APP_FLAG_FORMAT);
    unitsText_ = line_.value(APP_FLAG_UNITS);
    byText_ = line_.value(APP_FLAG_BY);
  }

  // A report flag that a command type would silently ignore is refused: the user asked for
  // something the run would not give.
  void checkReportFlags() {
    // The format comes first because the units and chart checks below read options_.format. In
    // each block the command type is judged before the value, so a flag that does not belong is
    // reported as such even when its value is wrong too.
    const int type = options_.commandType;
    if (formatText_) {
      if (!exports(type)) {
        line_.refuse("%s works with command types 3, 4, 9 and 10, not %d", APP_FLAG_FORMAT, type);
      }
      if (equalsIgnoreCase(*formatText_, "csv")) {
        options_.format = ExportFormat::kCsv;
      } else if (equalsIgnoreCase(*formatText_, "json")) {
        options_.format = ExportFormat::kJson;
      } else {
        line_.refuse("%s takes csv or json, not [%s]", APP_FLAG_FORMAT, formatText_->c_str());
      }
    }
    if (unitsText_) {
      if (!showsAmounts(type)) {
        line_.refuse(
            "%s works with the bandwidth reports (command types -1, 0, 1, 3 and 4), not %d",
            APP_FLAG_UNITS, type);
      }
      if (!equalsIgnoreCase(*unitsText_, "auto")) {
        line_.refuse("%s takes auto (amounts are in MB without it), not [%s]", APP_FLAG_UNITS,
                     unitsText_->c_str());
      }
      // An export gives fixed units, so a request for automatic ones would have no effect there.
      if (options_.format != ExportFormat::kNone) {
        line_.refuse("%sauto is for the console and HTML reports: %s always gives bytes and MB",
                     APP_FLAG_UNITS, APP_FLAG_FORMAT);
      }
      options_.units = AmountUnits::kAuto;
    }
    // "device" is the one value taken, in any letter case; the per-host report is what leaving the
    // flag out gives.
    if (byText_) {
      if (!isDatabaseReport(type)) {
        line_.refuse("%sdevice works with command types 3 and 4, not %d", APP_FLAG_BY, type);
      }
      if (!equalsIgnoreCase(*byText_, "device")) {
        line_.refuse("%s takes device (the report is per host without it), not [%s]", APP_FLAG_BY,
                     byText_->c_str());
      }
      options_.byDevice = true;
    }
    if (options_.perDay && !isDatabaseReport(type)) {
      line_.refuse("%s works with command types 3 and 4, not %d", APP_FLAG_PERDAY, type);
    }
    // All three conditions must hold together. Type 3 with perday and chart passes the perday
    // check above and is refused here, as is type 4 with chart but no perday.
    if (options_.chart && (type != GENERATE_TYPE_SQLITE_HTML || !options_.perDay ||
                           options_.format != ExportFormat::kNone)) {
      line_.refuse("%s draws the days of an HTML report: command type 4 with %s and no %s",
                   APP_FLAG_CHART, APP_FLAG_PERDAY, APP_FLAG_FORMAT);
    }
  }

  void testLog() { options_.testLogFile = line_.value(APP_FLAG_TEST_LOGFILE, 2).value_or(""); }

  void checkTestLog() {
    const std::string& path = options_.testLogFile;
    if (path.empty()) {
      line_.refuse("command type -1 needs a listing: %sFILE", APP_FLAG_TEST_LOGFILE);
    }
    // A missing path, a folder and an unreadable file all get this same message.
    if (pathKind(path) != PathKind::kFile || !isReadable(path, PathKind::kFile)) {
      line_.refuse("cannot read the listing [%s]", path.c_str());
    }
  }

  void savedListings() {
    // The folder always ends in a slash from here on: an empty value becomes "./" and "logs"
    // becomes "logs/".
    std::string path = line_.value(APP_FLAG_LOGFILE_PATH, 4).value_or("");
    if (path.empty()) {
      path = "./";
    } else if (path.back() != '/') {
      path += '/';  // file names are appended to the folder as they are
    }
    options_.logPath = path;
    options_.incomingPrefix = line_.value(APP_FLAG_LOGFILE_INCOMING, 5).value_or("");
    options_.outgoingPrefix = line_.value(APP_FLAG_LOGFILE_OUTGOING, 6).value_or("");
    // The flag itself asks for the import; a seventh argument alone does not. With the flag but no
    // name, importDatabase holds an empty text instead of staying unset, so checkSavedListings
    // refuses it.
    if (line_.has(APP_FLAG_IMPORT_LOGFILEDATA)) {
      options_.importDatabase = line_.value(APP_FLAG_IMPORT_LOGFILEDATA, 7).value_or("");
    }
  }

  void checkSavedListings() {
    const std::string& path = options_.logPath;
    if (pathKind(path) != PathKind::kDirectory || !isReadable(path, PathKind::kDirectory)) {
      line_.refuse("cannot open the listings folder [%s]", path.c_str());
    }
    // An empty prefix would take every file of the folder for a listing.
    if (options_.incomingPrefix.empty() || options_.outgoingPrefix.empty()) {
      line_.refuse("both listing prefixes are needed: %sPREFIX and %sPREFIX",
                   APP_FLAG_LOGFILE_INCOMING, APP_FLAG_LOGFILE_OUTGOING);
    }
    // Unset means that the listings are reported without being stored, so there is no path to
    // judge.
    if (options_.importDatabase) {
      recordingDatabase(*options_.importDatabase, APP_FLAG_IMPORT_LOGFILEDATA);
    }
  }

  // Fills the request for one live reading. getCommand stays unset without its flag, and
  // checkRouterFlags depends on that to tell whether the program's own listing is in use.
  void liveCapture() {
    LiveCaptureRequest& live = options_.live;
    // Fewer than three arguments leave nothing after the command type. argv[0] can be null when a
    // program is started with no arguments at all, and a null must not reach %s.
    if (line_.argc() < 3) {
      line_.refuse(
          "command type 2 needs a database: %sFILE (Usage: %s 2 DATABASE GET-STATS-CMD "
          "CLEAR-STATS-CMD)",
          APP_FLAG_DB, line_.argv()[0] != nullptr ? line_.argv()[0] : "vellumtap");
    }
    // The name is kept in the options and in the request. readFor checks the request's copy, so
    // the two must be set from the same value.
    options_.database = line_.value(APP_FLAG_DB, 2).value_or("");
    live.database = options_.database;
    live.getCommand = line_.value(APP_FLAG_GET_STATS_CMD);
    live.dailyOnly = line_.has(APP_FLAG_IMPORT_DAILY_ONLY);
    live.clearCommand = line_.value(APP_FLAG_CLEAR_STATS_CMD);
  }

  // Only reads; as with the live reading, the database name goes into both the options and the
  // request.
  void dnsImport() {
    DnsImportRequest& dns = options_.dns;
    options_.database = line_.value(APP_FLAG_DB, 2).value_or("");
    dns.database = options_.database;
    dns.combineWebsites = line_.list(APP_FLAG_DNSCOMBINEWEBSITELIST);
    dns.ignoreWebsites = line_.list(APP_FLAG_DNSIGNOREWEBSITELIST);
    dns.ignoreHosts = line_.list(APP_FLAG_DNSIGNOREHOSTLIST);
    dns.logFiles = line_.list(APP_FLAG_DNSLOGFILE, 3);
  }

  void checkDnsImport() {
    const DnsImportRequest& dns = options_.dns;
    recordingDatabase(dns.database, APP_FLAG_DB);
    // Empty names in the list are tolerated as long as one is not empty; a list of empty names
    // alone counts as no file.
    const bool anyFile = std::any_of(dns.logFiles.begin(), dns.logFiles.end(),
                                     [](const std::string& file) { return !file.empty(); });
    if (!anyFile) {
      line_.refuse("command type 8 needs the logs to import: %sFILE[,FILE...]",
                   APP_FLAG_DNSLOGFILE);
    }
  }

  // Unset means no metrics file for type 2, and standard output for type 11.
  void metricsFile() { options_.metricsFile = line_.value(APP_FLAG_METRICS_FILE); }

  // A file that will be replaced, not opened: it needs a name and a folder to be made in.
  void checkMetricsFile() {
    if (!options_.metricsFile) {
      return;
    }
    const std::string& path = *options_.metricsFile;
    if (path.empty()) {
      line_.refuse("%s needs a file name", APP_FLAG_METRICS_FILE);
    }
    if (pathKind(path) == PathKind::kDirectory) {
      line_.refuse("metrics file [%s] is a folder", path.c_str());
    }
    if (pathKind(folderOf(path)) != PathKind::kDirectory) {
      line_.refuse("the folder of metrics file [%s] does not exist", path.c_str());
    }
  }

  // flags=firewall= and flags=static-hosts=, for any command type; only 2 and 6 take them.
  void routerFlags() {
    firewallText_ = line_.value(APP_FLAG_FIREWALL);
    staticHostsText_ = line_.value(APP_FLAG_STATIC_HOSTS);
  }

  // Must run after readFor, because the clash tested below needs live.getCommand already read.
  void checkRouterFlags() {
    const int type = options_.commandType;
    const bool router = type == GENERATE_TYPE_SQLITE_IMPORT ||
                        type == GENERATE_TYPE_SETUP_IPTABLE_USING_TOMATO_STATIC_DHCP;
    // The type is judged before either value, so a static hosts file given to the wrong command is
    // never opened.
    for (const auto& [flag, given] :
         {std::pair{APP_FLAG_FIREWALL, firewallText_.has_value()},
          std::pair{APP_FLAG_STATIC_HOSTS, staticHostsText_.has_value()}}) {
      if (given && !router) {
        line_.refuse("%s works with command types 2 and 6, not %d", flag, type);
      }
    }
    // Both stay unset when their flags are absent and are handed on that way, leaving the command
    // without a stated choice.
    std::optional<Firewall> firewall;
    if (firewallText_) {
      firewall = firewallOfName(*firewallText_);
      if (!firewall) {
        line_.refuse("%s takes nft or iptables, not [%s]", APP_FLAG_FIREWALL,
                     firewallText_->c_str());
      }
    }
    std::optional<StaticHostsFile> hosts;
    if (staticHostsText_) {
      hosts = staticHostsFile(*staticHostsText_);
    }
    if (type == GENERATE_TYPE_SQLITE_IMPORT) {
      if (firewall && options_.live.getCommand) {
        line_.refuse("%s chooses the program's own listing, which %s replaces: give one of them",
                     APP_FLAG_FIREWALL, APP_FLAG_GET_STATS_CMD);
      }
      options_.live.firewall = firewall;
      options_.live.staticHosts = hosts;
    } else if (router) {
      // Asks whether the flag was given instead of looking at chainName, which holds the default
      // name even when the user wrote none. Only an explicit nft clashes; with no firewall flag a
      // chain name is accepted.
      if (firewall == Firewall::kNft && line_.has(APP_FLAG_TRAFFIC_NAME)) {
        line_.refuse("%s names an iptables chain; nft counts in a table of its own, %s %s",
                     APP_FLAG_TRAFFIC_NAME, kNftFamily, kNftTable);
      }
      options_.setup.firewall = firewall;
      options_.setup.staticHosts = hosts;
    }
  }

  // A file the user names is read and its form recognised now, so that a file of neither form
  // is refused before anything runs.
  StaticHostsFile staticHostsFile(const std::string& path) const {
    if (path.empty()) {
      line_.refuse("%s needs a file with \"config host\" sections or dhcp-host= lines",
                   APP_FLAG_STATIC_HOSTS);
    }
    std::string text;
    std::string error;
    // A path that is no file skips the read, so error stays empty and the message ends without the
    // colon and reason.
    if (pathKind(path) != PathKind::kFile ||
        !readTextFile(path, text, kLongestStaticHostsFile, &error)) {
      line_.refuse("cannot read the static hosts file [%s]%s%s", path.c_str(),
                   error.empty() ? "" : ": ", error.c_str());
    }
    const std::optional<StaticHostForm> form = recogniseStaticHostForm(text);
    if (!form) {
      line_.refuse(
          "the static hosts file [%s] holds neither \"config host\" sections (OpenWrt's "
          "/etc/config/dhcp) nor dhcp-host= lines (dnsmasq)",
          path.c_str());
    }
    // The text itself is dropped: only the path and the recognised form go on, so whoever needs
    // the hosts has to read the file again.
    return {path, *form};
  }

  // The default goes through checkChainName like a name the user typed.
  void chainName() {
    options_.setup.chainName =
        line_.value(APP_FLAG_TRAFFIC_NAME).value_or(DEFAULT_IPTABLE_TRAFFIC_NAME);
  }

  void checkChainName() {
    const std::string& name = options_.setup.chainName;
    // A name of 28 characters fits and one of 29 does not. A leading '-' is refused because
    // iptables would take the name for an option; spaces, quotes and slashes fail the character
    // list.
    const bool fits = !name.empty() && name.size() <= kLongestChainName && name[0] != '-' &&
                      name.find_first_not_of(
                          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                          "0123456789_.-") == std::string::npos;
    if (!fits) {
      line_.refuse(
          "%s needs a chain name of 1 to %zu letters, digits, '_', '.' or '-' (not "
          "first), not [%s]",
          APP_FLAG_TRAFFIC_NAME, kLongestChainName, name.c_str());
    }
  }

 private:
  const CommandLine& line_;
  Options& options_;
  // Raw texts, held between the reading of a flag and its check.
  std::string startText_;
  std::string endText_;
  // Optional, so that a flag given with an empty value is still judged and refused, while an
  // absent one is skipped.
  std::optional<std::string> formatText_;
  std::optional<std::string> unitsText_;
  std::optional<std::string> byText_;
  std::optional<std::string> firewallText_;
  std::optional<std::string> staticHostsText_;
};

// All values first, in the order the commands have always read them, so that an over-long
// value is refused before any value is judged; then the checks.
void readFor(int type, Reader& read) {
  switch (type) {
    case GENERATE_TYPE_SQLITE_IMPORT_DNS_USAGE:
      read.purgeAge();
      read.dnsImport();
      read.checkDnsImport();
      return;
    case GENERATE_TYPE_SQLITE_DNS_USAGE_REPORT_CONSOLE:
    case GENERATE_TYPE_SQLITE_DNS_USAGE_REPORT_HTML:
      // -1 is no argument position, so the DNS reports take their dates and their database from
      // flags.
      read.dateRange(-1, -1);
      read.database(-1);
      read.optionalFragments();
      read.displayFlags();
      read.checkRange();
      read.checkExistingDatabase();
      return;
    case GENERATE_TYPE_SETUP_IPTABLE_USING_TOMATO_STATIC_DHCP:
      read.chainName();
      read.checkChainName();
      return;
    case GENERATE_TYPE_SQLITE_IMPORT:
      read.purgeAge();
      read.liveCapture();
      read.metricsFile();
      // Placed after the metrics file is read, to keep every read ahead of the path checks.
      read.recordingDatabase(read.options().live.database, APP_FLAG_DB);
      read.checkMetricsFile();
      return;
    case GENERATE_TYPE_METRICS:
      read.database(2);
      read.metricsFile();
      read.checkExistingDatabase();
      read.checkMetricsFile();
      return;
    case GENERATE_TYPE_TESTLOG_PARSE:
      read.testLog();
      read.displayFlags();
      read.checkTestLog();
      return;
    case GENERATE_TYPE_SHRINK_DATABASE:
      read.database(2);
      read.purgeAge();
      read.checkExistingDatabase();
      return;
    case GENERATE_TYPE_SQLITE_DATACOMPRESS:
      read.dateRange(2, 3);
      read.database(4);
      read.checkRange();
      read.checkExistingDatabase();
      return;
    case GENERATE_TYPE_SQLITE_CONSOLE:
    case GENERATE_TYPE_SQLITE_HTML:
      read.dateRange(2, 3);
      read.optionalFragments();
      read.database(4);
      read.displayFlags();
      read.checkRange();
      read.checkExistingDatabase();
      return;
    // readCommandType lets through only -1 to 11, and the other types have cases above, so nothing
    // else lands here.
    default:  // 0 and 1
      read.dateRange(2, 3);
      read.savedListings();
      read.displayFlags();
      read.checkRange();
      read.checkSavedListings();
      return;
  }
}

}  // namespace

// Unknown flags are refused before the type is looked at. With no type given at all, the run is a
// console report of saved listings.
int readCommandType(int argc, char** argv) {
  const CommandLine line(argc, argv);
  line.refuseUnknownFlags();
  const std::optional<std::string> text = line.value(APP_FLAG_GENERATE_TYPE, 1);
  if (!text) {
    return GENERATE_TYPE_LOGFILE_CONSOLE;
  }
  const std::optional<int> type = wholeNumber(*text);
  // The empty case is tested first, so the number is read only when there is one.
  if (!type || !isDefinedCommandType(*type)) {
    line.refuse("[%s] is no command type: %sN takes N from %d to %d (see --help)", text->c_str(),
                APP_FLAG_GENERATE_TYPE, GENERATE_TYPE_TESTLOG_PARSE, GENERATE_TYPE_METRICS);
  }
  return *type;
}

Options readOptions(int commandType, int argc, char** argv) {
  // The router setup has a failure status of its own, so a bad option there ends with
  // kSetupFailedStatus where other types give 1.
  const bool setup = commandType == GENERATE_TYPE_SETUP_IPTABLE_USING_TOMATO_STATIC_DHCP;
  const CommandLine line(argc, argv, setup ? kSetupFailedStatus : 1);
  line.refuseUnknownFlags();
  Options options;
  options.commandType = commandType;
  options.messages = writesHtml(commandType) ? stderr : stdout;
  // This type reads no date flags, so both bounds are set to today here, and its branch of readFor
  // leaves them alone.
  if (commandType == GENERATE_TYPE_TESTLOG_PARSE) {
    options.range.start = DateFilter(resolveDateKeywords(TODAYS_DATE_KEYWORD, false));
    options.range.end = options.range.start;
  }
  Reader read(line, options);
  read.reportFlags();
  read.routerFlags();
  readFor(commandType, read);
  read.checkReportFlags();
  read.checkRouterFlags();
  // Has to follow checkReportFlags, which is what sets the format. It overrides the choice made
  // above: a console report such as type 3 starts with standard output and moves to standard error
  // once csv or json is asked for.
  if (options.format != ExportFormat::kNone) {
    options.messages = stderr;  // standard output holds the export alone
  }
  // Metrics written to standard output are read by programs: nothing else may be there.
  if (commandType == GENERATE_TYPE_METRICS && !options.metricsFile) {
    options.messages = stderr;
  }
  return options;
}
