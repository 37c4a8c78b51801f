#include "cli/usage_text.h"

#include "cli/command_types.h"
#include "cli/date_keywords.h"
#include "cli/parameters.h"
#include "database/bandwidth_table.h"
#include "platform/console.h"
#include "reports/bandwidth_report.h"
#include "router/router_commands.h"

// The date and time are those of compiling this source file, so a build that reuses its object
// file keeps showing the earlier moment.
void printAppVersion(std::FILE* out) {
  std::fprintf(out, "vellumtap v%s [%s %s]\n", APP_VERSION, __DATE__, __TIME__);
}

namespace {

// Every line of the text starts with one of these margins; naming them keeps the columns right.
constexpr const char* kCommands = ":                \t  ";
// Each margin ends its run of spaces with a tab, so the column where the text begins also depends
// on the tab width of the terminal.
constexpr const char* kDetails = ":                    \t  ";
constexpr const char* kFlags = ":               \t";

void printCommandTypes(const char* prog, std::FILE* out) {
  const char* type = APP_FLAG_GENERATE_TYPE;
  std::fprintf(out, ": %svalue, where value is one of the following command types:\n", type);
  std::fprintf(out, "%s%d : console report  [based on saved logfiles].\n", kCommands,
               GENERATE_TYPE_LOGFILE_CONSOLE);
  std::fprintf(out, "%s%d : html    report  [based on saved logfiles].\n", kCommands,
               GENERATE_TYPE_LOGFILE_HTML);
  std::fprintf(out, "%s%d and %d required parameters: %s %s %s\n", kCommands,
               GENERATE_TYPE_LOGFILE_CONSOLE, GENERATE_TYPE_LOGFILE_HTML, APP_FLAG_STARTDATE,
               APP_FLAG_ENDDATE, APP_FLAG_LOGFILE_PATH);
  std::fprintf(out, "%s                             %s %s\n\n", kCommands,
               APP_FLAG_LOGFILE_INCOMING, APP_FLAG_LOGFILE_OUTGOING);
  std::fprintf(
      out, "%sexample: %s %s%d %s20090401 %s20090501 %susagelogs/ %straffic_in_ %straffic_out_\n\n",
      kCommands, prog, type, GENERATE_TYPE_LOGFILE_CONSOLE, APP_FLAG_STARTDATE, APP_FLAG_ENDDATE,
      APP_FLAG_LOGFILE_PATH, APP_FLAG_LOGFILE_INCOMING, APP_FLAG_LOGFILE_OUTGOING);

  std::fprintf(out,
               "%s%d : import data     [based on sqlite db] inserts records into sqlite DB from "
               "iptables output.\n",
               kCommands, GENERATE_TYPE_SQLITE_IMPORT);
  std::fprintf(out, "%srequired parameters: %s\n", kCommands, APP_FLAG_DB);
  std::fprintf(out,
               "%s*NOTE: each reading stores what the counters gained since the last one; %s\n",
               kCommands, APP_FLAG_GET_STATS_CMD);
  std::fprintf(out, "%slists another chain than the one set up by %s%d, and %s\n", kCommands, type,
               GENERATE_TYPE_SETUP_IPTABLE_USING_TOMATO_STATIC_DHCP, APP_FLAG_CLEAR_STATS_CMD);
  std::fprintf(out, "%szeroes the counters after each reading (see the manual for its risks)\n\n",
               kCommands);
  std::fprintf(out, "%sexample: %s %s%d %sBANDWIDTH %s %s60\n\n", kCommands, prog, type,
               GENERATE_TYPE_SQLITE_IMPORT, APP_FLAG_DB, APP_FLAG_IMPORT_DAILY_ONLY,
               APP_FLAG_PURGE_OLD_RECORDS);

  std::fprintf(out, "%s%d : console report  [based on sqlite db].\n", kCommands,
               GENERATE_TYPE_SQLITE_CONSOLE);
  std::fprintf(out, "%s%d : html    report  [based on sqlite db].\n", kCommands,
               GENERATE_TYPE_SQLITE_HTML);
  std::fprintf(out,
               "%s%d : summarize data  [based on sqlite db] compresses intra-day record data "
               "into one record per day.\n",
               kCommands, GENERATE_TYPE_SQLITE_DATACOMPRESS);
  std::fprintf(out, "%s%d, %d and %d required parameters: %s %s\n", kCommands,
               GENERATE_TYPE_SQLITE_CONSOLE, GENERATE_TYPE_SQLITE_HTML,
               GENERATE_TYPE_SQLITE_DATACOMPRESS, APP_FLAG_STARTDATE, APP_FLAG_ENDDATE);
  std::fprintf(out, "%s                                %s\n\n", kCommands, APP_FLAG_DB);
  std::fprintf(out, "%sexample: %s %s%d \"%s20090511 22:15\" \"%s20090512 01:45\" %sBANDWIDTH\n\n",
               kCommands, prog, type, GENERATE_TYPE_SQLITE_CONSOLE, APP_FLAG_STARTDATE,
               APP_FLAG_ENDDATE, APP_FLAG_DB);

  std::fprintf(out,
               "%s%d : Use this option to auto-discover static DHCP clients when running in the "
               "Tomato firmware.\n\n",
               kCommands, GENERATE_TYPE_SETUP_IPTABLE_USING_TOMATO_STATIC_DHCP);
  std::fprintf(out, "%soptional parameter: %s (default %s)\n\n", kCommands, APP_FLAG_TRAFFIC_NAME,
               DEFAULT_IPTABLE_TRAFFIC_NAME);
  std::fprintf(out,
               "%s%d and %d optional parameters: %snft|iptables (default iptables; nft when "
               "iptables is missing)\n",
               kCommands, GENERATE_TYPE_SQLITE_IMPORT,
               GENERATE_TYPE_SETUP_IPTABLE_USING_TOMATO_STATIC_DHCP, APP_FLAG_FIREWALL);
  std::fprintf(out,
               "%s                                %sFILE (static hosts: an OpenWrt dhcp file or "
               "dnsmasq dhcp-host= lines;\n",
               kCommands, APP_FLAG_STATIC_HOSTS);
  std::fprintf(out,
               "%s                                default: nvram, /etc/config/dhcp, "
               "/etc/dnsmasq.conf and /etc/dnsmasq.d)\n\n",
               kCommands);
  std::fprintf(out, "%sexample: %s %s%d\n\n", kCommands, prog, type,
               GENERATE_TYPE_SETUP_IPTABLE_USING_TOMATO_STATIC_DHCP);

  std::fprintf(out,
               "%s%d : clean data      [based on sqlite db] shrink database by removing empty "
               "space.\n",
               kCommands, GENERATE_TYPE_SHRINK_DATABASE);
  std::fprintf(out, "%srequired parameters: %s\n\n", kCommands, APP_FLAG_DB);
  std::fprintf(out, "%sexample: %s %s%d %sBANDWIDTH %s60\n\n", kCommands, prog, type,
               GENERATE_TYPE_SHRINK_DATABASE, APP_FLAG_DB, APP_FLAG_PURGE_OLD_RECORDS);

  std::fprintf(out,
               "%s%d : console report  [based on one saved listing] reads it as both directions, "
               "dated today.\n",
               kCommands, GENERATE_TYPE_TESTLOG_PARSE);
  std::fprintf(out, "%srequired parameters: %s\n\n", kCommands, APP_FLAG_TEST_LOGFILE);
  std::fprintf(out, "%sexample: %s %s%d %slisting.txt\n\n", kCommands, prog, type,
               GENERATE_TYPE_TESTLOG_PARSE, APP_FLAG_TEST_LOGFILE);
}

void printDnsCommandTypes(const char* prog, std::FILE* out) {
  const char* type = APP_FLAG_GENERATE_TYPE;
  std::fprintf(out,
               "%s%d : import DNS data [based on sqlite db] inserts records into sqlite DB from "
               "dns message logfile.\n",
               kCommands, GENERATE_TYPE_SQLITE_IMPORT_DNS_USAGE);
  std::fprintf(out, "%srequired parameters: %s %s\n\n", kCommands, APP_FLAG_DB,
               APP_FLAG_DNSLOGFILE);
  std::fprintf(out,
               "%sexample: %s %s%d %sBANDWIDTH %s60 %s/var/log/messages,/var/log/messages.0 "
               "%s127.0.0.1 %s*.ads.example %svideo.example\n\n",
               kCommands, prog, type, GENERATE_TYPE_SQLITE_IMPORT_DNS_USAGE, APP_FLAG_DB,
               APP_FLAG_PURGE_OLD_RECORDS, APP_FLAG_DNSLOGFILE, APP_FLAG_DNSIGNOREHOSTLIST,
               APP_FLAG_DNSIGNOREWEBSITELIST, APP_FLAG_DNSCOMBINEWEBSITELIST);

  std::fprintf(out,
               "%s%d  : console report  [based on sqlite db] shows dns website lookup usage via "
               "console.\n",
               kCommands, GENERATE_TYPE_SQLITE_DNS_USAGE_REPORT_CONSOLE);
  std::fprintf(out,
               "%s%d : html    report  [based on sqlite db] shows dns website lookup usage via "
               "html.\n",
               kCommands, GENERATE_TYPE_SQLITE_DNS_USAGE_REPORT_HTML);
  std::fprintf(out, "%srequired parameters: %s\n\n", kCommands, APP_FLAG_DB);
  std::fprintf(out,
               "%sexample: %s %s%d %sBANDWIDTH %s %s%s %s%s %shost,website \"%swebsite LIKE "
               "'%%example%%'\"\n\n",
               kCommands, prog, type, GENERATE_TYPE_SQLITE_DNS_USAGE_REPORT_CONSOLE, APP_FLAG_DB,
               APP_FLAG_MOREHOSTINFO_APPEND, APP_FLAG_STARTDATE, TODAYS_DATE_KEYWORD,
               APP_FLAG_ENDDATE, TODAYS_DATE_KEYWORD, APP_FLAG_SORTBY, APP_FLAG_FILTERBY);
}

void printMetricsCommandType(const char* prog, std::FILE* out) {
  const char* type = APP_FLAG_GENERATE_TYPE;
  std::fprintf(out,
               "%s%d : metrics         [based on sqlite db] writes lifetime totals per host in the "
               "Prometheus text format.\n",
               kCommands, GENERATE_TYPE_METRICS);
  std::fprintf(out, "%srequired parameters: %s\n", kCommands, APP_FLAG_DB);
  std::fprintf(out,
               "%soptional parameter: %sFILE (replaced atomically; standard output without it)\n\n",
               kCommands, APP_FLAG_METRICS_FILE);
  std::fprintf(out, "%sexample: %s %s%d %sBANDWIDTH %s/var/lib/node_exporter/vellumtap.prom\n\n",
               kCommands, prog, type, GENERATE_TYPE_METRICS, APP_FLAG_DB, APP_FLAG_METRICS_FILE);
}

void printParameterDetails(std::FILE* out) {
  const char* type = APP_FLAG_GENERATE_TYPE;
  std::fputs(": Parameter details:\n", out);
  std::fputs(": ------------------\n", out);
  std::fprintf(out, ": %s\t: start date range:\n", APP_FLAG_STARTDATE);
  std::fprintf(out,
               "%sexample: %s20090425 and default is current date. You may also use the keyword "
               "'%s' like this: %s\n",
               kDetails, APP_FLAG_STARTDATE, TODAYS_DATE_KEYWORD, TODAYS_DATE_KEYWORD);
  std::fprintf(out,
               "%sother keywords: %sN (this billing period, from day N), %sN (the one before, "
               "with %s%sN), %s, %s\n\n",
               kDetails, MONTHLY_PERIOD_STARTDATE_KEYWORD, LAST_PERIOD_KEYWORD, APP_FLAG_ENDDATE,
               LAST_PERIOD_END_KEYWORD, THIS_MONTH_KEYWORD, LAST_MONTH_KEYWORD);
  std::fprintf(out, ": %s  \t: end date range:\n", APP_FLAG_ENDDATE);
  std::fprintf(out,
               "%sexample: %s20090426 and default is current date. You may also use the keyword "
               "'%s' like this: %s-30\n",
               kDetails, APP_FLAG_ENDDATE, TODAYS_DATE_KEYWORD, TODAYS_DATE_KEYWORD);
  std::fprintf(out,
               "%s*NOTE: for %s %d and %d you may specify a date and time value using this "
               "format: 20090425 19:45\n\n",
               kDetails, type, GENERATE_TYPE_SQLITE_CONSOLE, GENERATE_TYPE_SQLITE_HTML);
  std::fprintf(out,
               ": %s    \t: optional path to search for the logfiles (default value is ./).\n\n",
               APP_FLAG_LOGFILE_PATH);
  std::fprintf(out, ": %s   \t: the saved listing that command type %d reads.\n\n",
               APP_FLAG_TEST_LOGFILE, GENERATE_TYPE_TESTLOG_PARSE);
  std::fprintf(out,
               ": %s\t: optional log filename prefix used to describe incoming data logs "
               "(example: traffic_in_).\n\n",
               APP_FLAG_LOGFILE_INCOMING);
  std::fprintf(out,
               ": %s\t: optional log filename prefix used to describe outgoing data logs "
               "(example: traffic_out_).\n\n",
               APP_FLAG_LOGFILE_OUTGOING);
}

void printReportFlags(std::FILE* out) {
  const char* type = APP_FLAG_GENERATE_TYPE;
  std::fprintf(out, "%s  For %s%d and %d you may also use:\n", kFlags, type,
               GENERATE_TYPE_SQLITE_CONSOLE, GENERATE_TYPE_SQLITE_HTML);
  std::fprintf(out, "%s      %s (one line or row per host and day, with a total under each day)\n",
               kFlags, APP_FLAG_PERDAY);
  std::fprintf(out, "%s      %s (with %s%d and %s: a bar chart of the days above the table)\n",
               kFlags, APP_FLAG_CHART, type, GENERATE_TYPE_SQLITE_HTML, APP_FLAG_PERDAY);
  std::fprintf(out,
               "%s      %sdevice (one line per device, its addresses folded in, and the traffic "
               "without a device; also by day, in the chart and the exports)\n",
               kFlags, APP_FLAG_BY);
  std::fprintf(out, "%s      %sauto (amounts in B, KB, MB, GB or TB; also for %d, %d and %d)\n",
               kFlags, APP_FLAG_UNITS, GENERATE_TYPE_TESTLOG_PARSE, GENERATE_TYPE_LOGFILE_CONSOLE,
               GENERATE_TYPE_LOGFILE_HTML);
  std::fprintf(out,
               "%s      %scsv or %sjson (the figures alone on standard output; also for %d and "
               "%d)\n",
               kFlags, APP_FLAG_FORMAT, APP_FLAG_FORMAT,
               GENERATE_TYPE_SQLITE_DNS_USAGE_REPORT_CONSOLE,
               GENERATE_TYPE_SQLITE_DNS_USAGE_REPORT_HTML);
}

void printOptionalFlags(std::FILE* out) {
  const char* type = APP_FLAG_GENERATE_TYPE;
  std::fprintf(out,
               ": <flags=x>     \t: optional flags containing special values depending on the "
               "%s, possible values:\n",
               type);
  std::fprintf(out, "%s  For %s%d or %d you may import logfile data into sqlite using:\n", kFlags,
               type, GENERATE_TYPE_LOGFILE_CONSOLE, GENERATE_TYPE_LOGFILE_HTML);
  std::fprintf(out, "%s      %sBANDWIDTH\n", kFlags, APP_FLAG_IMPORT_LOGFILEDATA);
  std::fprintf(out,
               "%s      where BANDWIDTH = the sqlite database filename to import into (the table "
               "must be named %s)\n",
               kFlags, BANDWIDTH_USAGE_TABLENAME);
  std::fprintf(out,
               "%s  For %s%d, %d, %d, and %d you may output additional host information for each "
               "client using:\n",
               kFlags, type, GENERATE_TYPE_LOGFILE_CONSOLE, GENERATE_TYPE_LOGFILE_HTML,
               GENERATE_TYPE_SQLITE_CONSOLE, GENERATE_TYPE_SQLITE_HTML);
  std::fprintf(out, "%s      %s (which displays the Hostname along with the IP Address)\n", kFlags,
               APP_FLAG_MOREHOSTINFO);
  std::fprintf(out,
               "%s      %s (same as above except when using %s%d or %d the HTML will append "
               "Hostname to IP Address)\n",
               kFlags, APP_FLAG_MOREHOSTINFO_APPEND, type, GENERATE_TYPE_LOGFILE_HTML,
               GENERATE_TYPE_SQLITE_HTML);
  std::fprintf(out,
               "%s      %s (will display ONLY the Hostname without references to the IP "
               "Address)\n",
               kFlags, APP_FLAG_HOSTNAME_ONLY);
  printReportFlags(out);
  std::fprintf(out,
               "%s  For %s%d you may want to keep your database smaller and import statistic "
               "summarized by date:\n",
               kFlags, type, GENERATE_TYPE_SQLITE_IMPORT);
  std::fprintf(out,
               "%s      %s (this will allow you to frequently update your database but only store "
               "1 record per Client per day)\n",
               kFlags, APP_FLAG_IMPORT_DAILY_ONLY);
  std::fprintf(out, "%s      %sx (this flag will delete record older then x days)\n", kFlags,
               APP_FLAG_PURGE_OLD_RECORDS);
  std::fprintf(out, "%s      example: %s60 (would delete records older than 60 days)\n", kFlags,
               APP_FLAG_PURGE_OLD_RECORDS);
  std::fprintf(out, "%s      %sFILE (rewrites the metrics file of %s%d after each reading)\n",
               kFlags, APP_FLAG_METRICS_FILE, type, GENERATE_TYPE_METRICS);
  std::fprintf(out, "\n%s Special notes: There are some assumed limitations in this tool namely:\n",
               kFlags);
  // The historical line, kept word for word although no count of hosts or days is limited now.
  std::fprintf(out,
               "%s Maximum supported client IP's = 101, Maximum supported DateRange length = 91 "
               "days\n",
               kFlags);
  std::fprintf(out,
               "%s These limits are hard coded but may be easily changed and a new binary "
               "produced.\n",
               kFlags);
  std::fprintf(out, "\n: %s      \t: prints the version line alone.\n", APP_FLAG_VERSION);
  std::fprintf(out, ": %s         \t: prints this text.\n", APP_FLAG_HELP);
}

}  // namespace

void printUsage(const char* programName, std::FILE* out) {
  const char* prog = programName != nullptr ? programName : "";
  printAppVersion(out);
  std::fputs("\n", out);
  std::fputs("For detailed help see the manual (man vellumtap) and the README.\n\n", out);
  std::fprintf(out, "Usage: %s <required-parameters> <flags=x>\n\n", APP_FLAG_GENERATE_TYPE);
  printCommandTypes(prog, out);
  printDnsCommandTypes(prog, out);
  printMetricsCommandType(prog, out);
  printParameterDetails(out);
  printOptionalFlags(out);
  flushOutput(out);
}
