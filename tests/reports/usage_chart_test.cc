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
  std::string chart(AmountUnits units = AmountUnits::kMegabytes) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    printUsageChart(out, rows, groupByDay(rows), nullptr, units);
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

}  // namespace
