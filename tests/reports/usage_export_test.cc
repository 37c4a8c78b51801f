/*
 * Checks the export of usage figures as CSV and as JSON. Each test sets up a UsageExport, prints
 * it into memory through written(), and compares the CSV text directly or parses the JSON first.
 * The same report is printed with and without day rows, and with device names in place of hosts,
 * because these pointers decide which columns and totals appear.
 */
#include "reports/usage_export.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "reports/csv_record.h"
#include "reports/json_output.h"

namespace {

constexpr Bytes MB = 1048576;

// Gives print a stream in memory and returns what it wrote. The stream must be closed before text
// and size are read, and the buffer is freed here after the copy.
std::string written(const std::function<void(std::FILE*)>& print) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  print(out);
  std::fclose(out);
  std::string result(text, size);
  std::free(text);
  return result;
}

class UsageExportTest : public ::testing::Test {
 protected:
  // The days add up to the host totals: 100 + 95 is 195 MB in and 10 + 9 is 19 MB out, while the
  // second host has its 1536 bytes on one day. The range ends with a time of day but starts
  // without one, so both forms of a date get printed.
  UsageExportTest() {
    report.range.start = DateFilter("20260301");
    report.range.end = DateFilter("20260302 22:15");
    report.hostTotals = {{"", "198.51.100.10", 195 * MB, 19 * MB},
                         {"", "host,\"quoted\"", 1536, 0}};
    days = {{"2026-03-01", "198.51.100.10", 100 * MB, 10 * MB},
            {"2026-03-01", "host,\"quoted\"", 1536, 0},
            {"2026-03-02", "198.51.100.10", 95 * MB, 9 * MB}};
  }
  UsageExport report;
  std::vector<UsageRow> days;
};

TEST_F(UsageExportTest, CsvHasAHeaderAndWholeBytesThenMegabytes) {
  // 195 MB is 204472320 bytes. The 1536 bytes show as 0.00 MB, so only the byte columns keep small
  // amounts.
  EXPECT_EQ(written([&](std::FILE* out) { printUsageCsv(out, report); }),
            "host,in_bytes,out_bytes,total_bytes,in_mb,out_mb,total_mb\r\n"
            "198.51.100.10,204472320,19922944,224395264,195.00,19.00,214.00\r\n"
            "\"host,\"\"quoted\"\"\",1536,0,1536,0.00,0.00,0.00\r\n");
  // With day rows set, the lines come from them instead of hostTotals and get a date in front. The
  // report holds just a pointer, so days must stay alive until printing is over.
  report.dayRows = &days;
  EXPECT_EQ(written([&](std::FILE* out) { printUsageCsv(out, report); }),
            "date,host,in_bytes,out_bytes,total_bytes,in_mb,out_mb,total_mb\r\n"
            "2026-03-01,198.51.100.10,104857600,10485760,115343360,100.00,10.00,110.00\r\n"
            "2026-03-01,\"host,\"\"quoted\"\"\",1536,0,1536,0.00,0.00,0.00\r\n"
            "2026-03-02,198.51.100.10,99614720,9437184,109051904,95.00,9.00,104.00\r\n");
}

TEST_F(UsageExportTest, JsonHoldsRangeRowsAndTotalsWithHostsAndDatesAsValues) {
  const JsonObject plain =
      JsonObject::parse(written([&](std::FILE* out) { printUsageJson(out, report); }));
  // A start without a time is a bare date; the end joins date and time with a T.
  EXPECT_EQ(plain["range"], JsonObject({{"start", "2026-03-01"}, {"end", "2026-03-02T22:15"}}));
  ASSERT_EQ(plain["rows"].size(), 2u);
  EXPECT_EQ(plain["rows"][1], JsonObject({{"host", "host,\"quoted\""},
                                          {"in_bytes", 1536},
                                          {"out_bytes", 0},
                                          {"total_bytes", 1536}}));
  // The figure must be a JSON integer, not a number with a fraction part.
  EXPECT_TRUE(plain["rows"][0]["in_bytes"].is_number_integer());
  // The sum over both hosts: 204472320 + 1536 is 204473856 bytes in, and with the 19922944 out it
  // makes 224396800.
  EXPECT_EQ(
      plain["totals"],
      JsonObject({{"in_bytes", 204473856}, {"out_bytes", 19922944}, {"total_bytes", 224396800}}));

  report.dayRows = &days;
  const JsonObject byDay =
      JsonObject::parse(written([&](std::FILE* out) { printUsageJson(out, report); }));
  ASSERT_EQ(byDay["rows"].size(), 3u);
  EXPECT_EQ(byDay["rows"][2]["date"], "2026-03-02");
  EXPECT_EQ(byDay["rows"][2]["host"], "198.51.100.10");
  // The first day adds both hosts, 104857600 + 1536 = 104859136 bytes in; the second has one host
  // only.
  EXPECT_EQ(byDay["totals"]["days"],
            JsonObject::parse(R"([{"date":"2026-03-01","in_bytes":104859136,"out_bytes":10485760,
                                   "total_bytes":115344896},
                                  {"date":"2026-03-02","in_bytes":99614720,"out_bytes":9437184,
                                   "total_bytes":109051904}])"));
  EXPECT_EQ(byDay["totals"]["hosts"].size(), 2u);
  // The grand total is the same as without day rows, so nothing is counted twice.
  EXPECT_EQ(byDay["totals"]["total_bytes"], 224396800);
  // Keys in a fixed order, for people reading it.
  const std::string text = written([&](std::FILE* out) { printUsageJson(out, report); });
  EXPECT_LT(text.find("\"range\""), text.find("\"rows\""));
  EXPECT_LT(text.find("\"rows\""), text.find("\"totals\""));
}

// By device the host column is a mac and a name, the mac bare even when randomised (scripts join
// it with the metrics' label), and the totals by day hold "devices".
TEST_F(UsageExportTest, ByDeviceRowsCarryMacAndName) {
  const DeviceNames names = {{"02:00:00:00:01:0a", "phone, \"new\""}, {"00:16:3e:00:00:0b", ""}};
  report.devices = &names;
  // These are the four kinds of line: a device with a name, a device whose name is empty, an
  // address without a device, and the collected "other".
  report.hostTotals = {{"", "2001:db8::10", 3 * MB, MB, "02:00:00:00:01:0a"},
                       {"", "198.51.100.11", 1536, 0, "00:16:3e:00:00:0b"},
                       {"", "2001:db8::99", 10, 0, ""},
                       {"", "other", 20, 2, ""}};
  days = {{"2026-03-01", "2001:db8::10", 3 * MB, MB, "02:00:00:00:01:0a"},
          {"2026-03-02", "other", 20, 2, ""}};
  // A line without a hardware address leaves the mac column empty and puts its address or the
  // fixed phrase under name. A device with an empty name does the reverse, hence the two commas in
  // a row.
  EXPECT_EQ(written([&](std::FILE* out) { printUsageCsv(out, report); }),
            "mac,name,in_bytes,out_bytes,total_bytes,in_mb,out_mb,total_mb\r\n"
            "02:00:00:00:01:0a,\"phone, \"\"new\"\"\",3145728,1048576,4194304,3.00,"
            "1.00,4.00\r\n"
            "00:16:3e:00:00:0b,,1536,0,1536,0.00,0.00,0.00\r\n"
            ",2001:db8::99,10,0,10,0.00,0.00,0.00\r\n"
            ",traffic without a device,20,2,22,0.00,0.00,0.00\r\n");
  report.dayRows = &days;
  EXPECT_EQ(written([&](std::FILE* out) { printUsageCsv(out, report); }),
            "date,mac,name,in_bytes,out_bytes,total_bytes,in_mb,out_mb,total_mb\r\n"
            "2026-03-01,02:00:00:00:01:0a,\"phone, \"\"new\"\"\",3145728,1048576,"
            "4194304,3.00,1.00,4.00\r\n"
            "2026-03-02,,traffic without a device,20,2,22,0.00,0.00,0.00\r\n");
  const JsonObject byDay =
      JsonObject::parse(written([&](std::FILE* out) { printUsageJson(out, report); }));
  EXPECT_EQ(byDay["rows"][0], JsonObject({{"date", "2026-03-01"},
                                          {"mac", "02:00:00:00:01:0a"},
                                          {"name", "phone, \"new\""},
                                          {"in_bytes", 3 * MB},
                                          {"out_bytes", MB},
                                          {"total_bytes", 4 * MB}}));
  EXPECT_FALSE(byDay["totals"].contains("hosts"));
  ASSERT_EQ(byDay["totals"]["devices"].size(), 4u);
  // The entries keep the order of hostTotals, so index 2 is the address without a device.
  EXPECT_EQ(byDay["totals"]["devices"][2], JsonObject({{"mac", ""},
                                                       {"name", "2001:db8::99"},
                                                       {"in_bytes", 10},
                                                       {"out_bytes", 0},
                                                       {"total_bytes", 10}}));
  // The day rows hold only 4 * MB + 22 bytes, so this sum shows that the grand total is taken from
  // hostTotals and not from the days.
  EXPECT_EQ(byDay["totals"]["total_bytes"], 4 * MB + 1536 + 10 + 22);
}

TEST_F(UsageExportTest, BytesThatAreNotUtf8AreReplacedNotFatal) {
  // The bytes ff and fe cannot occur in UTF-8. Each one becomes its own replacement character
  // U+FFFD, which is EF BF BD in UTF-8, so two of them follow "bad" and the output still parses.
  report.hostTotals = {{"", "bad\xff\xfe", 1, 2}};
  const std::string text = written([&](std::FILE* out) { printUsageJson(out, report); });
  EXPECT_EQ(JsonObject::parse(text)["rows"][0]["host"], "bad\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
