/*
 * Renders bandwidth reports into memory and compares the text, in console and HTML form, with what
 * is expected. The fixture pins the clock and the time zone, so the last-update stamp and the
 * elapsed time come out the same on every run. A test fills rows, then report() hands them to
 * DisplayResults through a memory stream and returns the text. Expected HTML is pieced together
 * from htmlHead, htmlRow and kHtmlTail, whose spacing must match the output byte for byte.
 */
#include "reports/bandwidth_report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "support/capture.h"

namespace {

// 2024-03-05 14:07:09 UTC.
constexpr std::time_t kNow = 1709647629;
const std::string kRule = std::string(101, '=') + "\n";
// The HTML form has no line breaks; these runs of spaces stand between its tags instead. The head
// and the host rows use twelve, the total row and the closing tags eight.
const std::string k12(12, ' ');
const std::string k8(8, ' ');

class BandwidthReportTest : public ::testing::Test {
 protected:
  void SetUp() override { pinClockForTesting(kNow); }
  // Drops the pin after each test, including a different moment that a test has pinned itself, so
  // it can't reach tests that run later in the same process.
  void TearDown() override { pinClockForTesting(std::nullopt); }

  // The report of the host totals in rows.
  std::string report(ReportForm type, const ReportTitles& titles = {"20240301", "20240305"},
                     const ipt_display_flags* flags = nullptr, std::time_t started = kNow - 3,
                     AmountUnits units = AmountUnits::kMegabytes) {
    // The default start lies three seconds before the pinned time, so the elapsed line reads 3.00;
    // a test that passes kNow as the start gets 0.00.
    return printed(
        [&](std::FILE* out) { DisplayResults(type, rows, started, titles, flags, out, units); });
  }
  void addRow(const char* host, Bytes in, Bytes out) {
    // Amounts are in bytes, incoming before outgoing. The device field is not set here, so tests
    // by device fill rows directly.
    rows.push_back(UsageRow{"", host, in, out});
  }

  // Runs print on a stream that writes to memory and returns what it wrote, so no temporary file
  // is needed.
  template <typename Print>
  static std::string printed(Print print) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    print(out);
    // text and size are only dependable after a flush or close, so the stream must be closed
    // before the string is built from them.
    std::fclose(out);
    std::string result(text, size);
    // The buffer of open_memstream belongs to the caller and is released only once result holds
    // its copy.
    std::free(text);
    return result;
  }

  std::vector<UsageRow> rows;

  // Keeps the zone at UTC for the life of the fixture; in another zone the expected 14:07:09 would
  // shift.
  ScopedTimeZone utc{"UTC"};
};

// Amounts come without a unit and get " MB" here, so this suits only reports in megabytes. The
// title goes in as it stands, so a caller must pass it already escaped.
std::string htmlRow(const std::string& indent, const std::string& cls, const std::string& title,
                    const char* in, const char* out, const char* total) {
  return indent + "<tr class=\"" + cls + "\">" + indent + "<td class=\"rtitle\">" + title +
         "</td>" + indent + "<td class=\"dl\">" + in + " MB</td>" + indent + "<td class=\"ul\">" +
         out + " MB</td>" + indent + "<td class=\"total\">" + total + " MB</td>" + indent + "</tr>";
}

std::string htmlHead(const std::string& title) {
  return k12 + "<html>" + k12 + "<link rel='stylesheet' type='text/css' href='tomato.css'>" + k12 +
         "<link rel='stylesheet' type='text/css' href='red.css'>" + k12 + "<body>" + k12 + "<b>" +
         title + "</b>" + k12 + "<table class=\"bwmg\" cellspacing=\"1\">" + k12 + "<tbody>" + k12 +
         "<tr class=\"header\">" + k12 + "<td class=\"rtitle\">Host</td>" + k12 +
         "<td class=\"dl\">Download</td>" + k12 + "<td class=\"ul\">Upload</td>" + k12 +
         "<td class=\"total\">Total</td>" + k12 + "</tr>";
}

// The report ends with one more indent after the closing html tag, not with a newline.
const std::string kHtmlTail =
    k8 + "</tbody>" + k8 + "</table>" + k8 + "</body>" + k8 + "</html>" + k8;

constexpr Bytes kMB = 1048576;

TEST_F(BandwidthReportTest, ConsoleReportOfTwoHosts) {
  // Multiplying before dividing keeps the half: 5 * 1048576 / 2 is 2621440 bytes, or 2.50 MB. With
  // 0.25 MB outgoing the host's total is 2.75 MB.
  addRow("198.51.100.7", 5 * kMB / 2, kMB / 4);
  addRow("198.51.100.20", 0, 10 * kMB);
  EXPECT_EQ(report(ReportForm::kConsole),
            kRule +
                "Bandwidth usage v1.3.3 from: 20240301 to 20240305 - last update: 2024-03-05 "
                "14:07:09\n"
                "Totals for host [198.51.100.7]\tIncoming [2.50 MB]\tOutgoing [0.25 MB]\tTotal "
                "[2.75 MB]\n"
                "Totals for host [198.51.100.20]\tIncoming [0.00 MB]\tOutgoing [10.00 MB]\tTotal "
                "[10.00 MB]\n" +
                kRule +
                "Totals for all hosts in filter\tIncoming [2.50 MB]\tOutgoing [10.25 MB]\tTotal "
                "[12.75 MB]\n"
                "\nElapsed time to generate stats: 3.00\n");
}

TEST_F(BandwidthReportTest, EmptyReportShowsZeroTotals) {
  const std::string expected = kRule +
                               "Bandwidth usage v1.3.3 from: today to today - last update: "
                               "2024-03-05 14:07:09\n" +
                               kRule +
                               "Totals for all hosts in filter\tIncoming [0.00 MB]\tOutgoing "
                               "[0.00 MB]\tTotal [0.00 MB]\n"
                               "\nElapsed time to generate stats: 0.00\n";
  EXPECT_EQ(report(ReportForm::kConsole, {"today", "today"}, nullptr, kNow), expected);
}

TEST_F(BandwidthReportTest, TitlesOfADayWindow) {
  // A default DayWindow has no days set, and its titles show as 0 to 0.
  EXPECT_TRUE(report(ReportForm::kConsole, titlesOf(DayWindow{}))
                  .starts_with(kRule + "Bandwidth usage v1.3.3 from: 0 to 0 - last update: "));
  EXPECT_TRUE(report(ReportForm::kHtml, titlesOf(DayWindow{20240301, 20240305}))
                  .starts_with(htmlHead("Bandwidth usage v1.3.3 from: 20240301 to 20240305 - "
                                        "last update: 2024-03-05 14:07:09")));
}

TEST_F(BandwidthReportTest, HtmlReportAlternatesRowClasses) {
  addRow("198.51.100.7", kMB, 2 * kMB);
  addRow("198.51.100.8", kMB / 2, 0);
  addRow("203.0.113.9", 0, kMB / 8);
  // Classes alternate starting from even. The total row sums bytes, not printed figures: outgoing
  // is 2 + 0 + 0.125 = 2.125 MB, shown as 2.12, and the total of 3.625 MB is shown as 3.62.
  const std::string expected =
      htmlHead(
          "Bandwidth usage v1.3.3 from: 20240301 to 20240305 - last update: 2024-03-05 "
          "14:07:09") +
      htmlRow(k12, "even", "198.51.100.7", "1.00", "2.00", "3.00") +
      htmlRow(k12, "odd", "198.51.100.8", "0.50", "0.00", "0.50") +
      htmlRow(k12, "even", "203.0.113.9", "0.00", "0.12", "0.12") +
      htmlRow(k8, "header", "Total", "1.50", "2.12", "3.62") + kHtmlTail;
  EXPECT_EQ(report(ReportForm::kHtml), expected);
  // A second rendering must equal the first, so the row alternation has to start over at even for
  // each report.
  EXPECT_EQ(report(ReportForm::kHtml), expected);
  // Since the report equals this text, this shows that the HTML form is a single line.
  EXPECT_EQ(expected.find('\n'), std::string::npos);
}

// By device: a line per device, its label from LineLabels, the grand total's line as per host;
// in HTML the same table with a "Device" column.
TEST_F(BandwidthReportTest, ByDeviceEachLineIsADevice) {
  // The angle brackets in the name show that HTML output escapes it while console output leaves it
  // alone.
  const DeviceNames names = {{"02:00:00:00:01:0a", "<phone>"}};
  // One row for each kind of label: a device address with a known name, the host "other" without a
  // device address, and a plain host without one, which is labelled by its own address.
  rows = {{"", "2001:db8::10", 2 * kMB, kMB, "02:00:00:00:01:0a"},
          {"", "other", kMB, 0, ""},
          {"", "2001:db8::99", 0, kMB, ""}};
  const std::string console = printed([&](std::FILE* out) {
    DisplayResults(ReportForm::kConsole, rows, kNow, {"20240301", "20240305"}, nullptr, out,
                   AmountUnits::kMegabytes, &names);
  });
  EXPECT_NE(console.find("\nTotals for device [02:00:00:00:01:0a (randomised) - <phone>]\tIncoming "
                         "[2.00 MB]\tOutgoing [1.00 MB]\tTotal [3.00 MB]\n"
                         "Totals for device [traffic without a device]\tIncoming [1.00 MB]\t"
                         "Outgoing [0.00 MB]\tTotal [1.00 MB]\n"
                         "Totals for device [2001:db8::99]\tIncoming [0.00 MB]\tOutgoing [1.00 "
                         "MB]\tTotal [1.00 MB]\n" +
                         kRule +
                         "Totals for all hosts in filter\tIncoming [3.00 MB]\tOutgoing [2.00 "
                         "MB]\tTotal [5.00 MB]\n"),
            std::string::npos)
      << console;
  const std::string html = printed([&](std::FILE* out) {
    DisplayResults(ReportForm::kHtml, rows, kNow, {"20240301", "20240305"}, nullptr, out,
                   AmountUnits::kMegabytes, &names);
  });
  std::string head = htmlHead(
      "Bandwidth usage v1.3.3 from: 20240301 to 20240305 - last update: 2024-03-05 14:07:09");
  // Only the column heading differs from the per-host table, so the shared head is reused with
  // that one cell changed.
  head.replace(head.find(">Host<"), 6, ">Device<");
  EXPECT_EQ(html, head +
                      htmlRow(k12, "even", "02:00:00:00:01:0a (randomised) - &lt;phone&gt;", "2.00",
                              "1.00", "3.00") +
                      htmlRow(k12, "odd", "traffic without a device", "1.00", "0.00", "1.00") +
                      htmlRow(k12, "even", "2001:db8::99", "0.00", "1.00", "1.00") +
                      htmlRow(k8, "header", "Total", "3.00", "2.00", "5.00") + kHtmlTail);
}

TEST_F(BandwidthReportTest, NoFormPrintsNothing) {
  addRow("198.51.100.7", 1, 2);
  EXPECT_EQ(report(ReportForm::kNone), "");
}

// Once, a report held at most 101 hosts.
TEST_F(BandwidthReportTest, EveryHostIsShownWhateverTheirNumber) {
  for (int i = 0; i < 1000; ++i) {
    addRow(("10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250)).c_str(), kMB, 0);
  }
  const std::string text = report(ReportForm::kConsole);
  // The last host added has i = 999, and 999 / 250 = 3 with remainder 249, so finding it shows the
  // list was not cut short.
  EXPECT_NE(text.find("[10.1.3.249]\t"), std::string::npos);
  EXPECT_NE(text.find("filter\tIncoming [1000.00 MB]"), std::string::npos);
}

TEST_F(BandwidthReportTest, AutomaticUnitsScaleEachAmount) {
  // Outgoing is 3 GB + 256 MB = 3.25 GB. The 512 incoming bytes are too few to change the total's
  // two decimals, yet print as 512 B in their own column.
  addRow("198.51.100.7", 512, 3 * 1024 * kMB + 256 * kMB);
  EXPECT_NE(report(ReportForm::kConsole, {"a", "b"}, nullptr, kNow, AmountUnits::kAuto)
                .find("[198.51.100.7]\tIncoming [512 B]\tOutgoing [3.25 GB]\tTotal [3.25 GB]\n"),
            std::string::npos);
}

// 127.0.0.1 is localhost in this machine's hosts file; no other name is looked up here.
TEST_F(BandwidthReportTest, DisplaySwitchesShapeTheLabel) {
  addRow("127.0.0.1", kMB, kMB);
  // All three sets turn on the first switch. Alone it adds the name beside the address, or as a
  // link's tooltip in HTML; the second switch puts the name in the HTML text too, and the third
  // shows the name instead of the address.
  const ipt_display_flags moreInfo{1, 0, 0};
  const ipt_display_flags append{1, 1, 0};
  const ipt_display_flags nameOnly{1, 0, 1};
  // The expected pieces include the closing bracket or tag, so a bare address can't match a label
  // that goes on with a name.
  const struct {
    ReportForm type;
    const ipt_display_flags* flags;
    const char* expected;
  } cases[] = {
      {ReportForm::kConsole, nullptr, "[127.0.0.1]\t"},
      {ReportForm::kConsole, &moreInfo, "[127.0.0.1 - localhost]\t"},
      {ReportForm::kConsole, &nameOnly, "[localhost]\t"},
      {ReportForm::kHtml, nullptr, "<td class=\"rtitle\">127.0.0.1</td>"},
      {ReportForm::kHtml, &moreInfo,
       "<td class=\"rtitle\"><a href='#' title='localhost'>127.0.0.1</a></td>"},
      {ReportForm::kHtml, &append, "<td class=\"rtitle\">127.0.0.1 - localhost</td>"},
      {ReportForm::kHtml, &nameOnly, "<td class=\"rtitle\">localhost</td>"},
  };
  for (const auto& c : cases) {
    const std::string text = report(c.type, {"a", "b"}, c.flags);
    EXPECT_NE(text.find(c.expected), std::string::npos) << c.expected << "\n" << text;
  }
}

TEST_F(BandwidthReportTest, UnrepresentableTimeReportsAndGoesOn) {
  // No calendar holds this moment; the report goes on with an empty last-update text.
  const std::time_t never = std::numeric_limits<std::time_t>::max();
  // Replaces the pin from SetUp. The same value is passed as the start below, which keeps the
  // elapsed time at 0.00.
  pinClockForTesting(never);
  addRow("198.51.100.7", kMB, kMB);
  // Must be in place before the report runs, since the diagnostic is written to standard error
  // during it.
  FdCapture err(STDERR_FILENO);
  const std::string text = report(ReportForm::kConsole, {"a", "b"}, nullptr, never);
  EXPECT_TRUE(text.starts_with(kRule + "Bandwidth usage v1.3.3 from: a to b - last update: \n"))
      << text;
  EXPECT_TRUE(text.ends_with("\nElapsed time to generate stats: 0.00\n")) << text;
  // The diagnostic text is held to its 100-byte buffer, so this long time value is cut.
  const std::string message =
      "[DisplayResults] Invalid date conversion value specified, returned "
      "NULL for tm_now : [" +
      std::to_string(never) + "]";
  // A 100-byte buffer holds 99 characters and the terminating null. The text before the number
  // takes 86, so 13 of the 19 digits of a 64-bit maximum remain and the closing bracket is lost;
  // the newline comes after the cut.
  EXPECT_EQ(err.text(), message.substr(0, 99) + "\n");
}

}  // namespace
