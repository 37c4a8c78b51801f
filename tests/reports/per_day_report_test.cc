/*
 * Checks the report that lists usage by day and then by host, as console text and as an HTML page.
 * Each test fills rows and totals, and report() prints them into memory with DisplayResultsPerDay
 * and returns the text for comparison. The clock and the time zone are fixed around every test, so
 * whole outputs can be compared exactly.
 */
#include "reports/per_day_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <regex>
#include <string>

#include "platform/clock.h"
#include "support/capture.h"

namespace {

// 2024-03-05 14:07:09 UTC.
constexpr std::time_t kNow = 1709647629;
constexpr double MB = 1048576;
const std::string kRule = std::string(101, '=') + "\n";
const std::string kDayRule = std::string(101, '-') + "\n";

// The search goes on one character after each hit, so overlapping matches count too.
std::size_t count(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
    ++n;
  }
  return n;
}

// The pinned clock equals the time that report() passes in, which fits the elapsed time of 0.00 in
// the console text. rows and totals are separate inputs, so a test must keep them in agreement
// itself.
class PerDayReportTest : public ::testing::Test {
 protected:
  void SetUp() override { pinClockForTesting(kNow); }
  void TearDown() override { pinClockForTesting(std::nullopt); }

  // Amounts are in bytes here, unlike in total(): MB / 2 is 524288 bytes and prints as 0.50 MB.
  void row(const char* day, const char* host, double in, double out) {
    rows.push_back(UsageRow{day, host, bytesOf(in), bytesOf(out)});
  }
  // A host's total over the range, given in megabytes.
  void total(const char* host, double inMB, double outMB) {
    totals.push_back(UsageRow{"", host, bytesOf(inMB * MB), bytesOf(outMB * MB)});
  }

  std::string report(ReportForm form, PerDayLook look = {}) {
    // open_memstream allocates the buffer, and text and size are sure to be up to date only after
    // a flush or close. So the stream is closed first, then the text is copied, and only then is
    // the buffer freed, which is the caller's duty.
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    DisplayResultsPerDay(form, rows, totals, kNow, {"20240301", "20240302"}, look, out);
    std::fclose(out);
    std::string result(text, size);
    std::free(text);
    return result;
  }

  std::vector<UsageRow> rows;
  std::vector<UsageRow> totals;
  // The expected 14:07:09 is kNow in UTC; in another zone the "last update" line would differ. As
  // a member it is set before SetUp runs and lasts until after TearDown.
  ScopedTimeZone utc{"UTC"};
};

TEST_F(PerDayReportTest, ConsoleNamesDayAndHostWithATotalUnderEachDayAndTheHostTotalsLast) {
  // The first day adds up to 2.00 in and 1.50 out, 3.50 in all, and the second to 1.00. Both the
  // day totals (3.50 + 1.00) and the host totals (3.50 + 1.00) must meet the last line's 4.50 MB.
  row("2024-03-01", "198.51.100.7", 2 * MB, MB / 2);
  row("2024-03-01", "198.51.100.20", 0, MB);
  row("2024-03-02", "198.51.100.7", 1 * MB, 0);
  total("198.51.100.7", 3, 0.5);
  total("198.51.100.20", 0, 1);
  EXPECT_EQ(report(ReportForm::kConsole),
            kRule +
                "Bandwidth usage v1.3.3 from: 20240301 to 20240302 - last update: 2024-03-05 "
                "14:07:09\n"
                "Day [2024-03-01]\tHost [198.51.100.7]\tIncoming [2.00 MB]\tOutgoing [0.50 "
                "MB]\tTotal [2.50 MB]\n"
                "Day [2024-03-01]\tHost [198.51.100.20]\tIncoming [0.00 MB]\tOutgoing [1.00 "
                "MB]\tTotal [1.00 MB]\n"
                "Totals for day [2024-03-01]\tIncoming [2.00 MB]\tOutgoing [1.50 MB]\tTotal [3.50 "
                "MB]\n" +
                kDayRule +
                "Day [2024-03-02]\tHost [198.51.100.7]\tIncoming [1.00 MB]\tOutgoing [0.00 "
                "MB]\tTotal [1.00 MB]\n"
                "Totals for day [2024-03-02]\tIncoming [1.00 MB]\tOutgoing [0.00 MB]\tTotal [1.00 "
                "MB]\n" +
                kDayRule +
                "Totals for host [198.51.100.7]\tIncoming [3.00 MB]\tOutgoing [0.50 MB]\tTotal "
                "[3.50 MB]\n"
                "Totals for host [198.51.100.20]\tIncoming [0.00 MB]\tOutgoing [1.00 MB]\tTotal "
                "[1.00 MB]\n" +
                kRule +
                "Totals for all hosts in filter\tIncoming [3.00 MB]\tOutgoing [1.50 MB]\tTotal "
                "[4.50 MB]\n"
                "\nElapsed time to generate stats: 0.00\n");
}

TEST_F(PerDayReportTest, AutoUnitsReachEveryFigure) {
  row("2024-03-01", "198.51.100.7", 1536, 3.0 * 1024 * MB);
  // Dividing by a power of two is exact in a double, so total() gets back 1536 bytes, which is
  // 1.50 KB; 3072 MB is 3.00 GB. Next to that the 1.50 KB vanish in rounding, so the total also
  // reads 3.00 GB.
  total("198.51.100.7", 1536 / MB, 3072);
  const std::string text = report(ReportForm::kConsole, {nullptr, AmountUnits::kAuto, false});
  EXPECT_NE(
      text.find("Host [198.51.100.7]\tIncoming [1.50 KB]\tOutgoing [3.00 GB]\tTotal [3.00 GB]"),
      std::string::npos)
      << text;
  EXPECT_NE(text.find("Totals for day [2024-03-01]\tIncoming [1.50 KB]"), std::string::npos);
  EXPECT_NE(text.find("Totals for host [198.51.100.7]\tIncoming [1.50 KB]\tOutgoing [3.00 GB]"),
            std::string::npos);
  EXPECT_NE(text.find("Totals for all hosts in filter\tIncoming [1.50 KB]"), std::string::npos);
}

// Hosts come from the database file, which anything may have written; the page is shown in the
// router's web interface.
TEST_F(PerDayReportTest, HtmlRowsNameDayAndHostEscapedAndStripesStartAgainEachDay) {
  // Three hosts on the first day matter: if the stripes ran on, the second day would start with
  // odd. With two hosts a restart would look the same as running on.
  row("2024-03-01", "<img src=x>", MB, 0);
  row("2024-03-01", "198.51.100.20", MB, MB);
  row("2024-03-01", "'\"&", 0, MB);
  row("2024-03-02", "198.51.100.20", 2 * MB, 0);
  total("<img src=x>", 1, 0);
  total("198.51.100.20", 3, 1);
  total("'\"&", 0, 1);
  const std::string html = report(ReportForm::kHtml);
  EXPECT_EQ(html.find("<img"), std::string::npos);
  // The whole page is one line; runs of twelve spaces stand between the tags where line breaks
  // might be expected.
  EXPECT_EQ(html.find('\n'), std::string::npos);
  const std::string i(12, ' ');
  const std::string firstRow =
      i + "<tr class=\"even\">" + i + "<td class=\"vt-date\">2024-03-01</td>" + i +
      "<td class=\"rtitle\">&lt;img src=x&gt;</td>" + i + "<td class=\"dl\">1.00 MB</td>" + i +
      "<td class=\"ul\">0.00 MB</td>" + i + "<td class=\"total\">1.00 MB</td>" + i + "</tr>";
  EXPECT_NE(html.find(firstRow), std::string::npos) << html;
  EXPECT_NE(html.find("<td class=\"rtitle\">&#39;&quot;&amp;</td>"), std::string::npos);
  // even, odd, even, the day's total; then even again on the next day.
  const std::regex rowClass("<tr class=\"([a-z -]+)\">");
  // The classes of all table rows are joined in page order, so one comparison covers the stripes,
  // the headers and the place of the totals.
  std::string classes;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), rowClass);
       it != std::sregex_iterator(); ++it) {
    classes += (*it)[1].str() + ";";
  }
  EXPECT_EQ(classes,
            "header;even;odd;even;header vt-daytotal;even;header vt-daytotal;"  // by day
            "header;even;odd;even;header;");                                    // host totals
  // The day's total row repeats the date and has "Total" in the host column; 2.00 MB is the 1 + 1
  // + 0 that came in.
  EXPECT_NE(html.find("<td class=\"vt-date\">2024-03-01</td>" + i +
                      "<td class=\"rtitle\">Total</td>" + i + "<td class=\"dl\">2.00 MB</td>"),
            std::string::npos);
  // One table is by day and one holds the host totals. The piece has no closing quote, so further
  // classes may follow.
  EXPECT_EQ(count(html, "<table class=\"bwmg"), 2u);
  EXPECT_EQ(html.find("<svg"), std::string::npos);  // no chart unless asked for
}

TEST_F(PerDayReportTest, ChartComesAboveTheTableWhenAskedFor) {
  row("2024-03-01", "198.51.100.1", MB, 0);
  const std::string html = report(ReportForm::kHtml, {nullptr, AmountUnits::kMegabytes, true});
  const std::size_t svg = html.find("<svg class=\"vt-chart\"");
  ASSERT_NE(svg, std::string::npos);
  EXPECT_LT(svg, html.find("<table"));
  // The console form ignores the request for a chart.
  EXPECT_EQ(report(ReportForm::kConsole, {nullptr, AmountUnits::kMegabytes, true}).find("<svg"),
            std::string::npos);
}

TEST_F(PerDayReportTest, ByDeviceTheLinesNameDevices) {
  const DeviceNames names = {{"00:16:3e:00:00:0b", "laptop"}};
  // One row has a hardware address and a name; the other, "other" with no hardware address, must
  // read "traffic without a device".
  rows = {{"2024-03-01", "198.51.100.7", bytesOf(MB), 0, "00:16:3e:00:00:0b"},
          {"2024-03-01", "other", 0, bytesOf(MB), ""}};
  // Each line has traffic on a single day, so its total is the same row without the day.
  totals = rows;
  for (UsageRow& row : totals) {
    row.day.clear();
  }
  PerDayLook look;
  look.devices = &names;
  const std::string console = report(ReportForm::kConsole, look);
  EXPECT_NE(console.find("Day [2024-03-01]\tDevice [00:16:3e:00:00:0b - laptop]\tIncoming [1.00 "
                         "MB]\tOutgoing [0.00 MB]\tTotal [1.00 MB]\n"
                         "Day [2024-03-01]\tDevice [traffic without a device]\tIncoming"),
            std::string::npos)
      << console;
  EXPECT_NE(console.find("Totals for device [00:16:3e:00:00:0b - laptop]\tIncoming [1.00 MB]"),
            std::string::npos);
  const std::string html = report(ReportForm::kHtml, look);
  // Both tables have the column heading, hence two, and the laptop below is found once in each.
  EXPECT_EQ(count(html, "<td class=\"rtitle\">Device</td>"), 2u);
  EXPECT_EQ(count(html, "<td class=\"rtitle\">Host</td>"), 0u);
  EXPECT_EQ(count(html, "<td class=\"rtitle\">00:16:3e:00:00:0b - laptop</td>"), 2u);
}

TEST_F(PerDayReportTest, NoFormPrintsNothing) {
  row("2024-03-01", "198.51.100.1", MB, 0);
  // report() still opens and closes its stream here, so an empty string means that nothing was
  // written to it.
  EXPECT_EQ(report(ReportForm::kNone), "");
}

}  // namespace
