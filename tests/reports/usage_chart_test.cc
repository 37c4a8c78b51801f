#include "reports/usage_chart.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr double MB = 1048576;

std::size_t count(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
    ++n;
  }
  return n;
}

class UsageChartTest : public ::testing::Test {
 protected:
  void row(const char* day, const char* host, double in, double out) {
    rows.push_back(UsageRow{day, host, bytesOf(in), bytesOf(out)});
  }
  std::string chart(AmountUnits units = AmountUnits::kMegabytes,
                    const DeviceNames* devices = nullptr) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    printUsageChart(out, rows, groupByDay(rows), nullptr, units, devices);
    std::fclose(out);
    std::string result(text, size);
    std::free(text);
    return result;
  }

  std::vector<UsageRow> rows;
};

TEST_F(UsageChartTest, ChartHasABarGroupPerDayStackedLargestHostFirst) {
  row("2024-03-01", "198.51.100.1", MB, 0);
  row("2024-03-01", "<b>big</b>", 5 * MB, 0);
  row("2024-03-02", "<b>big</b>", 2 * MB, 0);
  row("2024-03-03", "198.51.100.1", 0, 0);
  const std::string html = chart();
  ASSERT_NE(html.find("<svg class=\"vt-chart\""), std::string::npos);
  EXPECT_EQ(count(html, "<g class=\"vt-bar\""), 3u);
  EXPECT_EQ(html.find("<b>big"), std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("href"), std::string::npos);
  // The largest host has the first colour and sits at the bottom of each bar.
  const std::string day1 = html.substr(html.find("data-day=\"2024-03-01\""));
  EXPECT_LT(day1.find("fill=\"#4e79a7\"><title>&lt;b&gt;big&lt;/b&gt;: 5.00 MB</title>"),
            day1.find("fill=\"#f28e2b\"><title>198.51.100.1: 1.00 MB</title>"));
  // A day without traffic still has its group, with nothing stacked in it.
  const std::string day3 = html.substr(html.find("data-day=\"2024-03-03\""));
  EXPECT_EQ(day3.substr(0, day3.find("</g>")).find("<rect"), std::string::npos);
  EXPECT_NE(html.find("<title>&lt;b&gt;big&lt;/b&gt;</title>&lt;b&gt;big&lt;/b&gt;</text>"),
            std::string::npos);
}

TEST_F(UsageChartTest, LegendNamesTheLargestHostsAndGroupsTheRest) {
  for (int host = 1; host <= 10; ++host) {
    const std::string name = "198.51.100." + std::to_string(host);
    row("2024-03-01", name.c_str(), host * MB, 0);
  }
  const std::string html = chart();
  const std::string legend = html.substr(html.find("<g class=\"vt-legend\""));
  EXPECT_EQ(count(legend, "<text"), 8u);
  EXPECT_LT(legend.find(">198.51.100.10</text>"), legend.find(">198.51.100.9</text>"));
  EXPECT_NE(legend.find(">Other hosts</text>"), std::string::npos);
  EXPECT_EQ(legend.find(">198.51.100.3</text>"), std::string::npos);
  EXPECT_EQ(count(html, "fill=\"#bab0ac\"><title>"), 3u);  // hosts 1 to 3 share the grey
}

// By device a device is one slice however many addresses its rows name from day to day, and the
// lines past the palette are "Other devices", never the traffic without a device.
TEST_F(UsageChartTest, ByDeviceStacksDevices) {
  const DeviceNames names = {{"02:00:00:00:01:0a", "phone"}};
  rows = {{"2024-03-01", "198.51.100.10", bytesOf(3 * MB), 0, "02:00:00:00:01:0a"},
          {"2024-03-01", "other", bytesOf(MB), 0, ""},
          {"2024-03-02", "2001:db8::10", bytesOf(2 * MB), 0, "02:00:00:00:01:0a"}};
  for (int host = 1; host <= 8; ++host) {
    const std::string name = "198.51.100." + std::to_string(100 + host);
    rows.push_back(UsageRow{"2024-03-02", name, bytesOf(host * 0.01 * MB), 0, ""});
  }
  const std::string html = chart(AmountUnits::kMegabytes, &names);
  EXPECT_NE(html.find("aria-label=\"Traffic per day, stacked by device\""), std::string::npos);
  EXPECT_EQ(count(html, "fill=\"#4e79a7\"><title>02:00:00:00:01:0a (randomised) - phone: "), 2u);
  const std::string legend = html.substr(html.find("<g class=\"vt-legend\""));
  // A named device shows its name, the whole label in the title; long labels are cut.
  EXPECT_NE(legend.find("<title>02:00:00:00:01:0a (randomised) - phone</title>phone</text>"),
            std::string::npos)
      << legend;
  EXPECT_NE(
      legend.find("<title>traffic without a device</title>traffic without a dev\u2026</text>"),
      std::string::npos);
  EXPECT_NE(legend.find(">Other devices</text>"), std::string::npos);
  EXPECT_EQ(legend.find("Other hosts"), std::string::npos);
}

}  // namespace
