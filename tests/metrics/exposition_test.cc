#include "metrics/exposition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

TEST(ExpositionTest, WholeTextOfASmallRouter) {
  MetricsSnapshot snapshot;
  snapshot.totals = {{"198.51.100.10", 3000, 1000}, {"198.51.100.11", 0, 12.5}};
  snapshot.lastReading = 1241000000;
  snapshot.dnsLookupsToday = {{"198.51.100.10", 4}, {"198.51.100.12", 0}};
  EXPECT_EQ(formatExposition(snapshot),
            "# HELP vellumtap_host_bytes_total Bytes a host received (direction=\"in\") or sent "
            "(direction=\"out\") since vellumtap first counted it.\n"
            "# TYPE vellumtap_host_bytes_total counter\n"
            "vellumtap_host_bytes_total{host=\"198.51.100.10\",direction=\"in\"} 3000\n"
            "vellumtap_host_bytes_total{host=\"198.51.100.10\",direction=\"out\"} 1000\n"
            "vellumtap_host_bytes_total{host=\"198.51.100.11\",direction=\"in\"} 0\n"
            "vellumtap_host_bytes_total{host=\"198.51.100.11\",direction=\"out\"} 12.5\n"
            "# HELP vellumtap_last_reading_timestamp_seconds Unix time of the latest reading or "
            "import that added to the totals.\n"
            "# TYPE vellumtap_last_reading_timestamp_seconds gauge\n"
            "vellumtap_last_reading_timestamp_seconds 1241000000\n"
            "# HELP vellumtap_hosts Hosts that vellumtap has counted traffic for.\n"
            "# TYPE vellumtap_hosts gauge\n"
            "vellumtap_hosts 2\n"
            "# HELP vellumtap_dns_lookups Websites a host looked up today, one per website "
            "(today's dnsusage rows).\n"
            "# TYPE vellumtap_dns_lookups gauge\n"
            "vellumtap_dns_lookups{host=\"198.51.100.10\"} 4\n"
            "vellumtap_dns_lookups{host=\"198.51.100.12\"} 0\n");
}

TEST(ExpositionTest, EmptyDatabaseHasNoReadingTimeAndNoHosts) {
  const std::string text = formatExposition(MetricsSnapshot{});
  EXPECT_EQ(text.find("vellumtap_last_reading_timestamp_seconds"), std::string::npos);
  EXPECT_NE(text.find("\nvellumtap_hosts 0\n"), std::string::npos);
  EXPECT_EQ(text.find("vellumtap_host_bytes_total{"), std::string::npos);
}

TEST(ExpositionTest, LabelValuesAreEscapedAndMadeValidUtf8) {
  const std::pair<std::string, std::string> cases[] = {
      {"198.51.100.10", "198.51.100.10"},
      {"a\\b", "a\\\\b"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"two\nlines", "two\\nlines"},
      {"tab\tand\rcr", "tab\tand\rcr"},  // the format escapes nothing else
      {"h\xC3\xBCtte", "h\xC3\xBCtte"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"x\xFFy", "x\xEF\xBF\xBDy"},
      {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong NUL
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // a surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
      {"cut\xE2\x82", "cut\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& [raw, escaped] : cases) {
    EXPECT_EQ(labelValue(raw), escaped) << raw;
  }
}

// Two stored hosts that give one label would be one series twice, which makes scrapers drop
// the whole file: they are shown as one host.
TEST(ExpositionTest, HostsWithTheSameLabelAreAddedTogether) {
  MetricsSnapshot snapshot;
  snapshot.totals = {{"a\xFE", 1, 2}, {"a\xFF", 10, 20}};
  snapshot.dnsLookupsToday = {{"a\xFE", 1}, {"a\xFF", 2}};
  const std::string text = formatExposition(snapshot);
  EXPECT_NE(text.find("{host=\"a\xEF\xBF\xBD\",direction=\"in\"} 11\n"), std::string::npos);
  EXPECT_NE(text.find("{host=\"a\xEF\xBF\xBD\",direction=\"out\"} 22\n"), std::string::npos);
  EXPECT_NE(text.find("vellumtap_dns_lookups{host=\"a\xEF\xBF\xBD\"} 3\n"), std::string::npos);
  EXPECT_NE(text.find("\nvellumtap_hosts 1\n"), std::string::npos);
}

TEST(ExpositionTest, SampleValuesReadBackExactly) {
  const std::pair<double, const char*> cases[] = {
      {0, "0"},
      {3000, "3000"},
      {999999999999999, "999999999999999"},
      {9007199254740992, "9007199254740992"},  // 2^53
      {0.1, "0.1"},
      {1572864.25, "1572864.25"},
      {1e21, "1e+21"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(sampleValue(value), text);
    EXPECT_EQ(std::strtod(sampleValue(value).c_str(), nullptr), value);
  }
  EXPECT_EQ(std::strtod(sampleValue(std::nextafter(1e17, 2e17)).c_str(), nullptr),
            std::nextafter(1e17, 2e17));
}

}  // namespace
