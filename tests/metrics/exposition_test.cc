/*
 * Checks the metrics text built from a MetricsSnapshot that each test fills by hand, so no
 * database or clock takes part. The first test pins the whole text; later ones cut or search it
 * for one property at a time: bytes gathered per device, which hosts get a series, what an empty
 * snapshot leaves out, and hosts that share a label. hasHostSeries, labelValue and sampleValue are
 * also called directly with tables of cases.
 */
#include "metrics/exposition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

TEST(ExpositionTest, WholeTextOfASmallRouter) {
  MetricsSnapshot snapshot;
  // Each entry is host, bytes in, bytes out. With no device or static host in the snapshot, both
  // hosts fall to mac="", which therefore shows 3000 + 0 in and 1000 + 12.5 = 1012.5 out.
  snapshot.totals = {{"198.51.100.10", 3000, 1000}, {"198.51.100.11", 0, 12.5}};
  snapshot.lastReading = 1241000000;
  snapshot.dnsLookupsToday = {{"198.51.100.10", 4}, {"198.51.100.12", 0}};
  // Compared as one string, so the order of the families, their HELP and TYPE lines and the
  // closing newline are fixed too.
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
            "vellumtap_dns_lookups{host=\"198.51.100.12\"} 0\n"
            "# HELP vellumtap_device_bytes_total Bytes a device received (direction=\"in\") or "
            "sent (direction=\"out\") on all its addresses since vellumtap first counted them; "
            "mac=\"\" is the traffic without a known device.\n"
            "# TYPE vellumtap_device_bytes_total counter\n"
            "vellumtap_device_bytes_total{mac=\"\",direction=\"in\"} 3000\n"
            "vellumtap_device_bytes_total{mac=\"\",direction=\"out\"} 1012.5\n"
            "# HELP vellumtap_device_info 1 for each device of vellumtap_device_bytes_total, with "
            "its name (empty for none): the name is on this series alone, so a new name leaves the "
            "byte counters as they are.\n"
            "# TYPE vellumtap_device_info gauge\n"
            "vellumtap_device_info{mac=\"\",name=\"traffic without a device\"} 1\n");
}

// Every host's bytes go to its device: its address's hardware address, else its static host
// entry's, else mac="" with the traffic without a device. Names are on the info series alone.
TEST(ExpositionTest, DevicesAddTheirAddressesTotals) {
  MetricsSnapshot snapshot;
  // The amounts differ so that a sum tells which hosts went into it: 1 + 10 + 100 = 111 in for the
  // phone, and 5 + 7 + 1000 = 1012 in for mac="". One address is in upper case here and in lower
  // case in deviceOfAddress, and must still find its device.
  snapshot.totals = {{"198.51.100.10", 1, 2}, {"2001:db8::10", 10, 20}, {"2001:DB8::11", 100, 200},
                     {"198.51.100.20", 4, 8}, {"198.51.100.30", 5, 5},  {"2001:db8::99", 7, 7},
                     {"other", 1000, 2000}};
  // The entry for "other" is a trap: its bytes must stay under mac="", and 00:00:00:00:00:99 must
  // get no series.
  snapshot.deviceOfAddress = {{"198.51.100.10", "02:00:00:00:01:0a"},
                              {"2001:db8::10", "02:00:00:00:01:0a"},
                              {"2001:db8::11", "02:00:00:00:01:0a"},
                              {"other", "00:00:00:00:00:99"}};
  snapshot.deviceNames = {{"02:00:00:00:01:0a", "Anna's \"phone\""}};
  snapshot.staticHosts = {{"198.51.100.20", "00:16:3E:00:00:0B"}, {"198.51.100.30", ""}};
  const std::string text = formatExposition(snapshot);
  // Keeps everything from the first device sample to the end, which leaves out that family's own
  // HELP and TYPE lines.
  const std::string devices = text.substr(text.find("vellumtap_device_bytes_total{"));
  EXPECT_EQ(devices,
            "vellumtap_device_bytes_total{mac=\"\",direction=\"in\"} 1012\n"
            "vellumtap_device_bytes_total{mac=\"\",direction=\"out\"} 2012\n"
            "vellumtap_device_bytes_total{mac=\"00:16:3e:00:00:0b\",direction=\"in\"} 4\n"
            "vellumtap_device_bytes_total{mac=\"00:16:3e:00:00:0b\",direction=\"out\"} 8\n"
            "vellumtap_device_bytes_total{mac=\"02:00:00:00:01:0a\",direction=\"in\"} 111\n"
            "vellumtap_device_bytes_total{mac=\"02:00:00:00:01:0a\",direction=\"out\"} 222\n"
            "# HELP vellumtap_device_info 1 for each device of vellumtap_device_bytes_total, with "
            "its name (empty for none): the name is on this series alone, so a new name leaves the "
            "byte counters as they are.\n"
            "# TYPE vellumtap_device_info gauge\n"
            "vellumtap_device_info{mac=\"\",name=\"traffic without a device\"} 1\n"
            "vellumtap_device_info{mac=\"00:16:3e:00:00:0b\",name=\"\"} 1\n"
            "vellumtap_device_info{mac=\"02:00:00:00:01:0a\",name=\"Anna's \\\"phone\\\"\"} 1\n");
  // Host series: the IPv4 hosts; no IPv6 address of no static host, no traffic without a device.
  EXPECT_NE(text.find("vellumtap_host_bytes_total{host=\"198.51.100.10\",direction=\"in\"} 1\n"),
            std::string::npos);
  // Having a device does not earn an IPv6 address a host series: the bytes of 2001:db8::10 show
  // only in its device's sum.
  EXPECT_EQ(text.find("{host=\"2001:"), std::string::npos);
  // The seven entries of totals less "other" make the 6 hosts expected below.
  EXPECT_EQ(text.find("{host=\"other\""), std::string::npos);
  // Every address counted, series or not; the traffic without a device is no host.
  EXPECT_NE(text.find("\nvellumtap_hosts 6\n"), std::string::npos);
}

TEST(ExpositionTest, HostSeriesAreForIpv4AndStaticHostsOnly) {
  // Only the keys matter for these cases: an IPv6 address gets a series by being one of them.
  const std::map<std::string, std::string> statics = {{"2001:db8::10", "02:00:00:00:01:0a"},
                                                      {"198.51.100.9", ""}};
  // 2001:DB8:0::10 is another spelling of the static 2001:db8::10, so addresses are compared by
  // value and not as text. An IPv4 address mapped into IPv6 counts as IPv6. Texts that are no
  // address, such as a name or a prefix with its /64, do get a series, with "other" as the
  // exception.
  const std::pair<const char*, bool> cases[] = {
      {"198.51.100.7", true},  {"2001:db8::10", true}, {"2001:DB8:0::10", true},
      {"2001:db8::11", false}, {"fe80::1", false},     {"::ffff:198.51.100.7", false},
      {"other", false},        {"printer.lan", true},  {"2001:db8::/64", true},
  };
  for (const auto& [host, series] : cases) {
    EXPECT_EQ(hasHostSeries(host, statics), series) << host;
  }
}

TEST(ExpositionTest, EmptyDatabaseHasNoReadingTimeAndNoHosts) {
  const std::string text = formatExposition(MetricsSnapshot{});
  // The bare name is searched for, so the HELP and TYPE lines must be absent as well as the
  // sample. The host count is written even when it is 0.
  EXPECT_EQ(text.find("vellumtap_last_reading_timestamp_seconds"), std::string::npos);
  EXPECT_NE(text.find("\nvellumtap_hosts 0\n"), std::string::npos);
  EXPECT_EQ(text.find("vellumtap_host_bytes_total{"), std::string::npos);
}

TEST(ExpositionTest, LabelValuesAreEscapedAndMadeValidUtf8) {
  // Backslash, double quote and newline are escaped. Each byte that belongs to no valid UTF-8
  // sequence becomes a U+FFFD of its own (EF BF BD), so the four bytes above U+10FFFF give four of
  // them, and the cut sequence E2 82 gives two.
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
  // FE and FF occur nowhere in valid UTF-8, so both names turn into "a" and U+FFFD. The merged
  // host shows 1 + 10 = 11 in, 2 + 20 = 22 out and 1 + 2 = 3 look-ups, and counts once in
  // vellumtap_hosts.
  snapshot.totals = {{"a\xFE", 1, 2}, {"a\xFF", 10, 20}};
  snapshot.dnsLookupsToday = {{"a\xFE", 1}, {"a\xFF", 2}};
  const std::string text = formatExposition(snapshot);
  EXPECT_NE(text.find("{host=\"a\xEF\xBF\xBD\",direction=\"in\"} 11\n"), std::string::npos);
  EXPECT_NE(text.find("{host=\"a\xEF\xBF\xBD\",direction=\"out\"} 22\n"), std::string::npos);
  EXPECT_NE(text.find("vellumtap_dns_lookups{host=\"a\xEF\xBF\xBD\"} 3\n"), std::string::npos);
  EXPECT_NE(text.find("\nvellumtap_hosts 1\n"), std::string::npos);
}

TEST(ExpositionTest, SampleValuesReadBackExactly) {
  // Whole numbers as large as 2^53 are written out in digits, without an exponent, and 0.1 stays
  // short instead of showing the digits of its binary value.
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
    // An exact comparison of doubles on purpose: the text must lead back to the same value, not to
    // one close by.
    EXPECT_EQ(std::strtod(sampleValue(value).c_str(), nullptr), value);
  }
  // The next double above 1e17 is 16 larger. With 16 significant digits it would print as 1e17 and
  // read back as the wrong number; it takes 17. Only the way back is checked here, not the text.
  EXPECT_EQ(std::strtod(sampleValue(std::nextafter(1e17, 2e17)).c_str(), nullptr),
            std::nextafter(1e17, 2e17));
}

}  // namespace
