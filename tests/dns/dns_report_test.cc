/*
 * Runs the DNS usage report against a small database and compares the captured output with text
 * built here. The fixture fills the table and pins the clock before each test, so the update time
 * and the elapsed time in the output are fixed. A helper then runs the report as console text or
 * as an HTML page and returns what was printed. The small builders at the top hold the expected
 * layout, so a change to the report's wording or spacing has to be matched there character by
 * character.
 */
#include "dns/dns_report.h"

#include <gtest/gtest.h>

#include <string>

#include "dates/date_values.h"
#include "dns/dns_database.h"
#include "platform/clock.h"
#include "support/capture.h"
#include "support/temp_dir.h"

namespace {

const std::string kRule(101, '=');
const std::string kHtmlTail =
    "        </tbody>        </table>        </body>        </html>        ";

// The update time is written out here because it is the moment SetUp pins; the two must change
// together. The dates are passed as the title prints them, eight digits such as 20090425.
std::string htmlHead(const char* from, const char* to) {
  return std::string(
             "        <html>        <link rel='stylesheet' type='text/css' href='tomato.css'>"
             "        <link rel='stylesheet' type='text/css' href='red.css'>        <body>"
             "        <b>Dns usage v1.3.3 from: ") +
         from + " to " + to +
         " - last update: 2009-04-27 12:00:00</b>        <table class=\"bwmg\" cellspacing=\"1\">"
         "        <tbody>        <tr class=\"header\">        <td class=\"rtitle\">Host</td>"
         "        <td class=\"ul\">Website</td>        <td class=\"total\">Timestamp</td>"
         "        </tr>";
}

// Label and website go in exactly as given. A caller with special characters passes them with the
// HTML entities already in place, so the expected escaping is visible in the test itself.
std::string htmlRow(const char* rowClass, const std::string& label, const std::string& website,
                    const char* time) {
  return std::string("            <tr class=\"") + rowClass +
         "\">            <td class=\"rtitle\">" + label + "</td>            <td class=\"ul\">" +
         website + "</td>            <td class=\"total\">" + time + "</td>            </tr>";
}

std::string consoleRow(const char* host, const char* website, const char* time) {
  return std::string("Host [") + host + "]\tWebsite [" + website + "]\tTimestamp [" + time + "]\n";
}

class DnsReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    now_ = getDateTimeValueFromString("2009-04-27 12:00:00");
    pinClockForTesting(now_);
    // Seven rows for the tests to choose from. The row of the 24th is inserted last, so insertion
    // order differs from time order and a missing sort would show. The row with an empty host
    // falls inside the ranges but is never expected in a report. The doubled quotes are SQL
    // escaping: the stored website contains alert('x').
    database_.exec(
        "INSERT INTO dnsusage (timestamp, website, host, datestamp) VALUES"
        " ('2009-04-25 10:15:32', 'portal.example', '198.51.100.10', '2009-04-25 00:00:00'),"
        " ('2009-04-25 19:50:00', 'mail.example', '198.51.100.11', '2009-04-25 00:00:00'),"
        " ('2009-04-25 20:00:00', '<script>alert(''x'')</script>&', '198.51.100.12',"
        "  '2009-04-25 00:00:00'),"
        " ('2009-04-25 21:00:00', 'nohost.example', '', '2009-04-25 00:00:00'),"
        " ('2009-04-26 08:00:00', 'portal.example', '198.51.100.10', '2009-04-26 00:00:00'),"
        " ('2009-04-27 09:00:00', 'later.example', '198.51.100.10', '2009-04-27 00:00:00'),"
        " ('2009-04-24 23:59:59', 'before.example', '198.51.100.10', '2009-04-24 00:00:00');");
  }
  // The pin is set through a free function and not held by the fixture, so it has to be released
  // here or it would outlast the test.
  void TearDown() override { pinClockForTesting(std::nullopt); }

  // Type 10 selects the HTML page and any other number the console form; the tests use 9 for
  // console. Null sort, filter and flags are passed on as null, which is different from an empty
  // string: null gives the default order and no extra condition, while an empty string is pasted
  // into the statement.
  std::string report(int type, const char* start, const char* end, const char* sort = nullptr,
                     const char* filter = nullptr, const ipt_display_flags* flags = nullptr) {
    // Capturing has to begin before the report runs, since the report prints its result and does
    // not return it.
    FdCapture capture;
    mainSelectDnsStatsByCriteria(database_.path(), DateRange{DateFilter(start), DateFilter(end)},
                                 type == 10 ? ReportForm::kHtml : ReportForm::kConsole, flags, now_,
                                 sort, filter);
    return capture.text();
  }

  // Members are constructed in this order and before SetUp runs, so the zone is already in place
  // when SetUp turns the date text into now_.
  ScopedTimeZone zone_{"UTC"};
  SchemaDatabase database_;
  std::time_t now_ = 0;
};

TEST_F(DnsReportTest, ConsoleListsTheDaysOfTheRangeByTimestamp) {
  // Of the seven stored rows, five have a datestamp on the 25th or 26th. Four are listed, because
  // the one without a host is left out. The console form prints the website unescaped, markup
  // characters included.
  EXPECT_EQ(report(9, "20090425", "20090426"),
            "Selecting SQL [SELECT host,website,timestamp FROM dnsusage WHERE date(datestamp) "
            "BETWEEN date('2009-04-25') AND date('2009-04-26') ORDER BY timestamp;]\n" +
                kRule + "\nDns usage v1.3.3 from: 20090425 to 20090426 - last update: " +
                "2009-04-27 12:00:00\n" +
                consoleRow("198.51.100.10", "portal.example", "2009-04-25 10:15:32") +
                consoleRow("198.51.100.11", "mail.example", "2009-04-25 19:50:00") +
                consoleRow("198.51.100.12", "<script>alert('x')</script>&", "2009-04-25 20:00:00") +
                consoleRow("198.51.100.10", "portal.example", "2009-04-26 08:00:00") + kRule +
                "\n\nElapsed time to generate stats: 0.00\n");
}

// The title shows the range's own days, a time of day left out.
TEST_F(DnsReportTest, TitleShowsTheDaysOfTheRange) {
  EXPECT_NE(report(9, "20090425 19:45", "20090426 08:00:30")
                .find("\nDns usage v1.3.3 from: 20090425 to 20090426 - last update: "),
            std::string::npos);
  EXPECT_NE(report(10, "20090424 10:00", "20090427").find(htmlHead("20090424", "20090427")),
            std::string::npos);
}

TEST_F(DnsReportTest, FileThatCannotBeOpenedIsTheReportsOnlyLine) {
  // The path given is a directory, which SQLite cannot open as a database file.
  const TempDir folder("dnsreport");
  FdCapture capture;
  EXPECT_FALSE(mainSelectDnsStatsByCriteria(
      folder.path().c_str(), DateRange{DateFilter("20090425"), DateFilter("20090426")},
      ReportForm::kConsole, nullptr, now_, nullptr, nullptr));
  const std::string out = capture.text();
  EXPECT_TRUE(out.starts_with("Can't open database: ")) << out;
  // The first newline being the last character proves there is exactly one line. An empty output
  // would also pass this comparison, as both sides would then be npos, so the check of the opening
  // words is needed as well.
  EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
}

TEST_F(DnsReportTest, TimeRangesSortsAndFilters) {
  // A time of day in either end moves the comparison from date(datestamp) to datetime(timestamp).
  // BETWEEN includes both ends: the range up to 19:50:00 still returns the row stamped exactly
  // 19:50:00. Sort and filter texts appear in the statement unchanged.
  const struct {
    const char* start;
    const char* end;
    const char* sort;
    const char* filter;
    std::string where;  // from "WHERE " to the end of the statement
    std::string rows;
  } cases[] = {
      // The end without a time is midnight: later queries of the 26th are left out.
      {"20090425 19:45", "20090426", nullptr, nullptr,
       "datetime(timestamp) BETWEEN datetime('2009-04-25 19:45') AND datetime('2009-04-26') "
       "ORDER BY timestamp;",
       consoleRow("198.51.100.11", "mail.example", "2009-04-25 19:50:00") +
           consoleRow("198.51.100.12", "<script>alert('x')</script>&", "2009-04-25 20:00:00")},
      {"20090425 19:45:10", "20090425 19:50:00", nullptr, nullptr,
       "datetime(timestamp) BETWEEN datetime('2009-04-25 19:45:10') AND datetime('2009-04-25 "
       "19:50:00') ORDER BY timestamp;",
       consoleRow("198.51.100.11", "mail.example", "2009-04-25 19:50:00")},
      {"20090424", "20090427", "host,website", "host = '198.51.100.10'",
       "date(datestamp) BETWEEN date('2009-04-24') AND date('2009-04-27') AND host = "
       "'198.51.100.10' ORDER BY host,website;",
       consoleRow("198.51.100.10", "before.example", "2009-04-24 23:59:59") +
           consoleRow("198.51.100.10", "later.example", "2009-04-27 09:00:00") +
           consoleRow("198.51.100.10", "portal.example", "2009-04-25 10:15:32") +
           consoleRow("198.51.100.10", "portal.example", "2009-04-26 08:00:00")},
      {"20090428", "20090430", nullptr, nullptr,
       "date(datestamp) BETWEEN date('2009-04-28') AND date('2009-04-30') ORDER BY timestamp;", ""},
      // An empty fragment is appended as written; the statement fails and its error line ends
      // the report.
      {"20090425", "20090426", nullptr, "",
       "date(datestamp) BETWEEN date('2009-04-25') AND date('2009-04-26') AND  ORDER BY "
       "timestamp;",
       "SQL error: near \"ORDER\": syntax error\n"},
      {"20090425", "20090426", "", nullptr,
       "date(datestamp) BETWEEN date('2009-04-25') AND date('2009-04-26') ORDER BY ;",
       "SQL error: near \";\": syntax error\n"},
  };
  for (const auto& c : cases) {
    const std::string out = report(9, c.start, c.end, c.sort, c.filter);
    const std::string select =
        "Selecting SQL [SELECT host,website,timestamp FROM dnsusage WHERE " + c.where + "]\n";
    EXPECT_EQ(out.substr(0, select.size()), select) << c.start;
    // The title shows the leading numbers of the range texts.
    const std::string title =
        kRule + "\nDns usage v1.3.3 from: " + std::string(c.start).substr(0, 8) + " to " +
        std::string(c.end).substr(0, 8) + " - last update: 2009-04-27 12:00:00\n";
    // Rows that begin with the error text stand for everything after the statement line: no title,
    // rule or elapsed time is expected then. Searching backwards from position 0 can match only at
    // the very start.
    const bool failed = c.rows.rfind("SQL error: ", 0) == 0;
    EXPECT_EQ(
        out.substr(select.size()),
        failed ? c.rows : title + c.rows + kRule + "\n\nElapsed time to generate stats: 0.00\n")
        << c.start;
  }
}

TEST_F(DnsReportTest, HtmlEscapesOutsideValuesAndCountsSkippedRowsForOddAndEven) {
  // The fourth row has no host: skipped, yet the fifth is "odd".
  EXPECT_EQ(
      report(10, "20090425", "20090426"),
      htmlHead("20090425", "20090426") +
          htmlRow("odd", "198.51.100.10", "portal.example", "2009-04-25 10:15:32") +
          htmlRow("even", "198.51.100.11", "mail.example", "2009-04-25 19:50:00") +
          htmlRow("odd", "198.51.100.12", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&amp;",
                  "2009-04-25 20:00:00") +
          htmlRow("odd", "198.51.100.10", "portal.example", "2009-04-26 08:00:00") + kHtmlTail);
  // A range without rows still gives a complete page, with head and tail around an empty table
  // body.
  EXPECT_EQ(report(10, "20090428", "20090430"), htmlHead("20090428", "20090430") + kHtmlTail);
  // A statement that cannot run gives its error line and no page.
  EXPECT_EQ(report(10, "20090425", "20090426", nullptr, "no_such_column = 1"),
            "SQL error: no such column: no_such_column\n");
}

// 127.0.0.1 is localhost in this machine's hosts file; no other name is looked up here.
TEST_F(DnsReportTest, LabelsFollowTheDisplaySwitches) {
  // There is no column list, so the values must follow the table's own order: timestamp, website,
  // host, datestamp. The 28th is used because no row from SetUp falls on it.
  database_.exec(
      "INSERT INTO dnsusage VALUES ('2009-04-28 10:00:00', 'a.example', '127.0.0.1', "
      "'2009-04-28 00:00:00');");
  // Setting the first switch shows address and name together; setting the third shows the name in
  // place of the address. With null flags, as in the other tests, the address stands alone.
  const ipt_display_flags moreInfo{1, 0, 0};
  const ipt_display_flags nameOnly{0, 0, 1};
  const std::string console = report(9, "20090428", "20090428", nullptr, nullptr, &moreInfo);
  EXPECT_NE(console.find("Host [127.0.0.1 - localhost]\t"), std::string::npos) << console;
  EXPECT_NE(report(9, "20090428", "20090428", nullptr, nullptr, &nameOnly).find("Host [localhost]"),
            std::string::npos);
  const std::string html = report(10, "20090428", "20090428", nullptr, nullptr, &moreInfo);
  // In HTML the name moves into the link's title attribute and the address stays as the visible
  // text.
  EXPECT_NE(html.find("<td class=\"rtitle\"><a href='#' title='localhost'>127.0.0.1</a></td>"),
            std::string::npos)
      << html;
}

}  // namespace

namespace {

// Rows stored before the import refused them: control bytes and bytes above ASCII are shown as
// \xHH by both reports, so they reach neither the terminal nor the page as they are.
TEST_F(DnsReportTest, BothReportsEscapeBytesOutsidePrintableAscii) {
  // Clearing the table makes the new row the first one, hence "odd" below. SQLite's char() takes a
  // code point, so char(233) is stored as the two UTF-8 bytes C3 A9 and appears as two escapes.
  database_.exec(
      "DELETE FROM dnsusage;"
      "INSERT INTO dnsusage (timestamp, website, host, datestamp) VALUES"
      " ('2009-04-25 10:00:00', char(27) || '[2J<b>' || char(7) || 'caf' || char(233) ||"
      "  '.example', '198.51.100.1' || char(13), '2009-04-25 00:00:00');");
  const std::string console = report(9, "20090425", "20090425");
  EXPECT_NE(
      console.find("Host [198.51.100.1\\x0D]\tWebsite [\\x1B[2J<b>\\x07caf\\xC3\\xA9.example]"),
      std::string::npos)
      << console;
  const std::string html = report(10, "20090425", "20090425");
  EXPECT_NE(
      html.find(htmlRow("odd", "198.51.100.1\\x0D", "\\x1B[2J&lt;b&gt;\\x07caf\\xC3\\xA9.example",
                        "2009-04-25 10:00:00")),
      std::string::npos)
      << html;
  // Newline and tab are allowed because the reports' own layout uses them. A byte above ASCII
  // fails the range test whether char is signed (negative) or unsigned (greater than '~').
  for (const std::string* out : {&console, &html}) {
    for (const char c : *out) {
      EXPECT_TRUE(c == '\n' || c == '\t' || (c >= ' ' && c <= '~')) << static_cast<int>(c);
    }
  }
}

}  // namespace
