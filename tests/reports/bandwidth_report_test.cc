#include "reports/bandwidth_report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "support/capture.h"

namespace {

// 2024-03-05 14:07:09 UTC.
constexpr std::time_t kNow = 1709647629;
const std::string kRule = std::string(101, '=') + "\n";
const std::string k12(12, ' ');
const std::string k8(8, ' ');

class BandwidthReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pinClockForTesting(kNow);
    chBytesMeasurementUnitType = 'M';
    start_date = 0;
    end_date = 0;
  }
  void TearDown() override {
    pinClockForTesting(std::nullopt);
    chBytesMeasurementUnitType = 'M';
    start_date = 0;
    end_date = 0;
  }

  data_t& add(const char* ip, double in0, double out0) {
    data_t& host = (*table)[used++];
    std::strcpy(host.ip, ip);
    host.bytes_in[0] = in0;
    host.bytes_out[0] = out0;
    return host;
  }
  void addInitial(const char* ip, double in, double out) {
    data_t& host = (*initial)[initialUsed++];
    std::strcpy(host.ip, ip);
    host.bytes_in[0] = in;
    host.bytes_out[0] = out;
  }

  // The report of the host totals in rows.
  std::string report(ReportForm type, const ReportTitles& titles = {"20240301", "20240305"},
                     const ipt_display_flags* flags = nullptr, std::time_t started = kNow - 3,
                     AmountUnits units = AmountUnits::kMegabytes) {
    return printed(
        [&](std::FILE* out) { DisplayResults(type, rows, started, titles, flags, out, units); });
  }
  void addRow(const char* host, Bytes in, Bytes out) {
    rows.push_back(UsageRow{"", host, in, out});
  }

  // The report of a host table, through the adapter that turns it into rows.
  std::string tableReport(ReportForm type, const char* startTitle = "20240301",
                          const char* endTitle = "20240305") {
    return printed([&](std::FILE* out) {
      DisplayResults(type, *table, *initial, kNow - 3, startTitle, endTitle, nullptr, out);
    });
  }

  template <typename Print>
  static std::string printed(Print print) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    print(out);
    std::fclose(out);
    std::string result(text, size);
    std::free(text);
    return result;
  }

  std::vector<UsageRow> rows;

  // For the adapter's tests. Value-initialised: every slot free, every amount 0.
  std::unique_ptr<HostTable> table = std::make_unique<HostTable>();
  std::unique_ptr<HostTable> initial = std::make_unique<HostTable>();
  std::size_t used = 0;
  std::size_t initialUsed = 0;
  ScopedTimeZone utc{"UTC"};
};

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

const std::string kHtmlTail =
    k8 + "</tbody>" + k8 + "</table>" + k8 + "</body>" + k8 + "</html>" + k8;

constexpr Bytes kMB = 1048576;

TEST_F(BandwidthReportTest, ConsoleReportOfTwoHosts) {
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
  const std::string expected =
      htmlHead(
          "Bandwidth usage v1.3.3 from: 20240301 to 20240305 - last update: 2024-03-05 "
          "14:07:09") +
      htmlRow(k12, "even", "198.51.100.7", "1.00", "2.00", "3.00") +
      htmlRow(k12, "odd", "198.51.100.8", "0.50", "0.00", "0.50") +
      htmlRow(k12, "even", "203.0.113.9", "0.00", "0.12", "0.12") +
      htmlRow(k8, "header", "Total", "1.50", "2.12", "3.62") + kHtmlTail;
  EXPECT_EQ(report(ReportForm::kHtml), expected);
  EXPECT_EQ(report(ReportForm::kHtml), expected);
  EXPECT_EQ(expected.find('\n'), std::string::npos);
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
  EXPECT_NE(text.find("[10.1.3.249]\t"), std::string::npos);
  EXPECT_NE(text.find("filter\tIncoming [1000.00 MB]"), std::string::npos);
}

TEST_F(BandwidthReportTest, AutomaticUnitsScaleEachAmount) {
  addRow("198.51.100.7", 512, 3 * 1024 * kMB + 256 * kMB);
  EXPECT_NE(report(ReportForm::kConsole, {"a", "b"}, nullptr, kNow, AmountUnits::kAuto)
                .find("[198.51.100.7]\tIncoming [512 B]\tOutgoing [3.25 GB]\tTotal [3.25 GB]\n"),
            std::string::npos);
}

// The host table's adapter, until the tables go: it subtracts the counters that stood when the
// range began, reads the table's unit and shows the table's days as the titles when it has none.

TEST_F(BandwidthReportTest, InitialCountersAreSubtractedUnlessTheCounterWasReset) {
  const struct {
    const char* name;
    double day0, day1;
    bool inInitialTable;
    double initial;
    const char* expected;
  } cases[] = {
      {"below first day", 5, 7, true, 3, "9.00"},
      {"equal to first day", 5, 7, true, 5, "7.00"},
      {"above first day: counter reset", 5, 7, true, 6, "12.00"},
      {"present only later", 0, 7, true, 4, "7.00"},
      {"initial reading 0", 0, 7, true, 0, "7.00"},
      {"not in initial table", 5, 7, false, 3, "12.00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    table = std::make_unique<HostTable>();
    initial = std::make_unique<HostTable>();
    used = initialUsed = 0;
    addInitial("198.51.100.99", 1, 1);
    data_t& host = add("198.51.100.7", c.day0, c.day0);
    host.bytes_in[1] = host.bytes_out[1] = c.day1;
    if (c.inInitialTable) {
      addInitial("198.51.100.7", c.initial, c.initial);
    }
    const std::string amount = std::string("[") + c.expected + " MB]";
    EXPECT_NE(tableReport(ReportForm::kConsole).find("Incoming " + amount + "\tOutgoing " + amount),
              std::string::npos);
  }
}

TEST_F(BandwidthReportTest, DirectionsAndHostsAreSubtractedApart) {
  data_t& a = add("Router-A", 5, 2);
  a.bytes_in[1] = 7;
  a.bytes_out[1] = 7;
  add("198.51.100.8", 10, 10);
  addInitial("router-a", 3, 6);  // letter case aside; out reading above the first day: kept
  addInitial("198.51.100.8", 4, 1);
  addInitial("198.51.100.8", 100, 100);  // only the first match counts
  const std::string text = tableReport(ReportForm::kConsole);
  EXPECT_NE(text.find("[Router-A]\tIncoming [9.00 MB]\tOutgoing [9.00 MB]\tTotal [18.00 MB]\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("[198.51.100.8]\tIncoming [6.00 MB]\tOutgoing [9.00 MB]\tTotal [15.00 MB]\n"),
            std::string::npos)
      << text;
  // Grand totals are the sums after subtraction.
  EXPECT_NE(text.find("filter\tIncoming [15.00 MB]\tOutgoing [18.00 MB]\tTotal [33.00 MB]\n"),
            std::string::npos)
      << text;
}

TEST_F(BandwidthReportTest, ByteTablesArePrintedInMegabytes) {
  chBytesMeasurementUnitType = 'B';
  add("198.51.100.7", 2097152, 1048576);
  add("198.51.100.8", 524288, 0);
  const std::string console = tableReport(ReportForm::kConsole, nullptr, nullptr);
  EXPECT_NE(console.find("[198.51.100.7]\tIncoming [2.00 MB]\tOutgoing [1.00 MB]\tTotal [3.00 MB]"),
            std::string::npos)
      << console;
  EXPECT_NE(console.find("filter\tIncoming [2.50 MB]\tOutgoing [1.00 MB]\tTotal [3.50 MB]"),
            std::string::npos)
      << console;
  EXPECT_NE(
      tableReport(ReportForm::kHtml).find(htmlRow(k8, "header", "Total", "2.50", "1.00", "3.50")),
      std::string::npos);
}

TEST_F(BandwidthReportTest, StopsAtTheFirstFreeSlotAndHandlesAFullTable) {
  for (int i = 0; i < MAX_CLIENTCOUNT; ++i) {
    add(("203.0.113." + std::to_string(i)).c_str(), 1, 0);
  }
  std::string text = tableReport(ReportForm::kConsole);
  EXPECT_NE(text.find("[203.0.113.100]"), std::string::npos);
  EXPECT_NE(text.find("filter\tIncoming [101.00 MB]"), std::string::npos);

  (*table)[50].ip[0] = '\0';
  text = tableReport(ReportForm::kConsole);
  EXPECT_NE(text.find("[203.0.113.49]"), std::string::npos);
  EXPECT_EQ(text.find("[203.0.113.51]"), std::string::npos);
  EXPECT_NE(text.find("filter\tIncoming [50.00 MB]"), std::string::npos);
}

TEST_F(BandwidthReportTest, MissingTitleShowsTheTablesDays) {
  // Nothing parsed yet: both dates are still 0.
  EXPECT_TRUE(tableReport(ReportForm::kConsole, nullptr, nullptr)
                  .starts_with(kRule + "Bandwidth usage v1.3.3 from: 0 to 0 - last update: "));
  start_date = 20240301;
  end_date = 20240305;
  EXPECT_TRUE(tableReport(ReportForm::kConsole, "ignored", nullptr)
                  .starts_with(kRule + "Bandwidth usage v1.3.3 from: 20240301 to 20240305 - "));
}

// 127.0.0.1 is localhost in this machine's hosts file; no other name is looked up here.
TEST_F(BandwidthReportTest, DisplaySwitchesShapeTheLabel) {
  addRow("127.0.0.1", kMB, kMB);
  const ipt_display_flags moreInfo{1, 0, 0};
  const ipt_display_flags append{1, 1, 0};
  const ipt_display_flags nameOnly{1, 0, 1};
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
  pinClockForTesting(never);
  addRow("198.51.100.7", kMB, kMB);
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
  EXPECT_EQ(err.text(), message.substr(0, 99) + "\n");
}

}  // namespace
