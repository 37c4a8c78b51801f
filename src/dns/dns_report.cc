#include "dns/dns_report.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "database/schema.h"
#include "dns/dns_usage.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/diagnostics.h"
#include "platform/text.h"
#include "reports/host_label.h"

namespace {

constexpr int HOST_COLUMN_INDEX = 0;
constexpr int WEBSITE_COLUMN_INDEX = 1;
constexpr int TIMESTAMP_COLUMN_INDEX = 2;
constexpr int kColumnCount = 3;
constexpr std::size_t kMaxStatementLength = 4095;
constexpr std::size_t kPageTimeSize = 100;

const char* const kRule =
    "====================================================================================="
    "================";

std::string buildSelect(const DateRange& range, const char* customSortOrder,
                        const char* customFilter) {
  const bool bUseDateOnly = !range.usesTimeOfDay();
  const char* fn = bUseDateOnly ? "date" : "datetime";
  const char* column = bUseDateOnly ? "datestamp" : "timestamp";
  std::string sql = std::string("SELECT host,website,timestamp FROM ") + DNS_USAGE_TABLENAME +
                    " WHERE " + fn + "(" + column + ") BETWEEN " + fn + "('" +
                    range.start.sqlText() + "') AND " + fn + "('" + range.end.sqlText() + "')";
  if (customFilter != nullptr) {
    sql.append(" AND ").append(customFilter);
  }
  sql.append(" ORDER BY ").append(customSortOrder ? customSortOrder : "timestamp").append(";");
  return sql;
}

void printHtmlHead(const DateRange& range, const char* pageTime) {
  std::printf(
      "        <html>        <link rel='stylesheet' type='text/css' href='tomato.css'>"
      "        <link rel='stylesheet' type='text/css' href='red.css'>        <body>"
      "        <b>Dns usage v%s from: %llu to %llu - last update: %s</b>"
      "        <table class=\"bwmg\" cellspacing=\"1\">        <tbody>"
      "        <tr class=\"header\">        <td class=\"rtitle\">Host</td>"
      "        <td class=\"ul\">Website</td>        <td class=\"total\">Timestamp</td>"
      "        </tr>",
      APP_VERSION, static_cast<unsigned long long>(range.start.day()),
      static_cast<unsigned long long>(range.end.day()), pageTime);
}

// The row's time as local "%Y-%m-%d %H:%M:%S"; empty when it has no local time.
std::string rowTimeText(const char* stored) {
  const std::time_t t = getDateTimeValueFromString(stored ? stored : "");
  char text[kPageTimeSize];
  // A failed conversion costs the row its time, not its place in the report: the caller still
  // prints it with an empty timestamp.
  if (!formatLocalTime(t, "%Y-%m-%d %H:%M:%S", text, sizeof text)) {
    reportDiagnostic(
        "[%s] Invalid date conversion value specified, returned NULL for tm_now : [%lld]",
        "callbackSELECTDNS", static_cast<long long>(t));
    return {};
  }
  return text;
}

}  // namespace

int callbackSELECTDNS(void* context, int columnCount, char** values, char**) {
  auto* cbd = static_cast<dns_select_cbd*>(context);
  cbd->iRowNumber++;
  auto column = [&](int index) -> const char* {
    return values != nullptr && index < columnCount ? values[index] : nullptr;
  };
  const char* host = column(HOST_COLUMN_INDEX);
  if (host == nullptr || host[0] == '\0') {
    return 0;
  }
  const bool html = cbd->form == ReportForm::kHtml;
  // Rows written before the import refused control bytes may still hold them: shown escaped,
  // they can neither drive the terminal nor hide in the page.
  const std::string label = buildHostLabel(escapeUnprintable(host), cbd->pDisplayFlags, html);
  const char* websiteValue = column(WEBSITE_COLUMN_INDEX);
  const std::string website = escapeUnprintable(websiteValue ? websiteValue : "");
  const std::string timeText = rowTimeText(column(TIMESTAMP_COLUMN_INDEX));
  if (html) {
    // Website names come from queries any LAN device can make up, and the page is shown in the
    // router's web interface: every outside value is escaped, the markup is not.
    std::printf(
        "            <tr class=\"%s\">            <td class=\"rtitle\">%s</td>"
        "            <td class=\"ul\">%s</td>            <td class=\"total\">%s</td>"
        "            </tr>",
        cbd->iRowNumber % 2 != 0 ? "odd" : "even", label.c_str(), htmlEscape(website).c_str(),
        htmlEscape(timeText).c_str());
  } else {
    std::printf("Host [%s]\tWebsite [%.*s]\tTimestamp [%s]\n", label.c_str(),
                static_cast<int>(website.size()), website.data(), timeText.c_str());
  }
  return 0;
}

bool mainSelectDnsStatsByCriteria(const char* pDB, const DateRange& range, ReportForm form,
                                  const ipt_display_flags* pDisplayFlags,
                                  std::time_t tStartProcessing, const char* customSortOrder,
                                  const char* customFilter) {
  std::optional<Database> db = Database::open(pDB, OpenMode::kExistingForReading);
  if (!db) {
    return false;
  }
  const bool html = form == ReportForm::kHtml;
  const std::string sql = buildSelect(range, customSortOrder, customFilter);
  if (!html) {
    sayLine("Selecting SQL [%s]\n", sql.c_str());
  }

  // A failed query ends the report at its error line. The first row is read before the title,
  // so a statement that cannot run (a bad fragment, a missing table, a lock) prints no report;
  // rows that come before a later failure stay printed.
  std::string error;
  if (sql.size() > kMaxStatementLength) {
    error = "statement longer than 4095 characters, not run";
  }
  Statement statement(*db, error.empty() ? sql : std::string());
  int rc = error.empty() && statement.ok() ? statement.step() : SQLITE_ERROR;
  const auto failed = [&] {
    flushOutput(stdout);
    sayLine("SQL error: %s\n", withSchemaHint(error.empty() ? statement.error() : error).c_str());
    return false;
  };
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    return failed();
  }

  dns_select_cbd cbd{form, pDisplayFlags, tStartProcessing, 0};
  const std::time_t now = currentTime();
  char pageTime[kPageTimeSize];
  if (!formatLocalTime(now, "%Y-%m-%d %H:%M:%S", pageTime, sizeof pageTime)) {
    reportDiagnostic(
        "[%s] Invalid date conversion value specified, returned NULL for tm_now : [%lld]",
        "mainSelectDnsStatsByCriteria", static_cast<long long>(now));
  }
  if (html) {
    printHtmlHead(range, pageTime);
  } else {
    std::printf("%s\nDns usage v%s from: %llu to %llu - last update: %s\n", kRule, APP_VERSION,
                static_cast<unsigned long long>(range.start.day()),
                static_cast<unsigned long long>(range.end.day()), pageTime);
  }

  for (; rc == SQLITE_ROW; rc = statement.step()) {
    // The row handler only reads the values.
    char* values[kColumnCount];
    for (int i = 0; i < kColumnCount; ++i) {
      values[i] = reinterpret_cast<char*>(
          const_cast<unsigned char*>(sqlite3_column_text(statement.handle(), i)));
    }
    callbackSELECTDNS(&cbd, kColumnCount, values, nullptr);
  }
  if (rc != SQLITE_DONE) {
    return failed();
  }

  const double elapsed = std::difftime(currentTime(), tStartProcessing);
  if (html) {
    std::printf("        </tbody>        </table>        </body>        </html>        ");
  } else {
    std::printf("%s\n\nElapsed time to generate stats: %.2f\n", kRule, elapsed);
  }
  flushOutput(stdout);
  return true;
}

std::string dnsReportStatement(const DateRange& range, const char* customSortOrder,
                               const char* customFilter) {
  return buildSelect(range, customSortOrder, customFilter);
}

bool dnsStatementFits(const std::string& sql) {
  return sql.size() <= kMaxStatementLength;
}

std::string dnsRowTimeText(const char* stored) {
  return rowTimeText(stored);
}
