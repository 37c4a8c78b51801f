#include "dns/dns_export.h"

#include <gtest/gtest.h>

#include <string>

#include "dns/dns_database.h"
#include "platform/console.h"
#include "reports/json_output.h"
#include "support/capture.h"
#include "support/temp_dir.h"

namespace {

class DnsExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    database_.exec(
        "INSERT INTO dnsusage (timestamp, website, host, datestamp) VALUES"
        " ('2009-04-25 10:15:32', 'portal.example', '198.51.100.10', '2009-04-25 00:00:00'),"
        " ('2009-04-25 20:00:00', '<script>\"a,b\"</script>', '198.51.100.12',"
        "  '2009-04-25 00:00:00'),"
        " ('2009-04-25 21:00:00', 'nohost.example', '', '2009-04-25 00:00:00'),"
        " ('2009-04-26 08:00:00', 'portal.example', '198.51.100.10', '2009-04-26 00:00:00'),"
        " ('2009-04-26 09:00:00', 'notime.example', '198.51.100.11', '2009-04-26 00:00:00'),"
        " ('2009-04-27 09:00:00', 'later.example', '198.51.100.10', '2009-04-27 00:00:00');");
    database_.exec("UPDATE dnsusage SET timestamp = 'x' WHERE website = 'notime.example';");
  }

  struct Export {
    bool ok;
    std::string out;
    std::string messages;
  };
  Export run(ExportFormat format, const char* sort = nullptr, const char* filter = nullptr) {
    FdCapture err(STDERR_FILENO);
    FdCapture out(STDOUT_FILENO);
    const ScopedMessageStream messages(stderr);
    const bool ok = exportDnsStatsByCriteria(
        database_.path(), DateRange{DateFilter("20090425"), DateFilter("20090426")}, format,
        nullptr, false, sort, filter);
    return {ok, out.text(), err.text()};
  }

  ScopedTimeZone zone_{"UTC"};
  SchemaDatabase database_;
};

TEST_F(DnsExportTest, CsvHasTheReportsRowsWithIsoTimes) {
  const Export csv = run(ExportFormat::kCsv);
  EXPECT_TRUE(csv.ok);
  EXPECT_EQ(csv.out,
            "host,website,timestamp\r\n"
            "198.51.100.10,portal.example,2009-04-25T10:15:32\r\n"
            "198.51.100.12,\"<script>\"\"a,b\"\"</script>\",2009-04-25T20:00:00\r\n"
            "198.51.100.10,portal.example,2009-04-26T08:00:00\r\n"
            "198.51.100.11,notime.example,\r\n");
}

TEST_F(DnsExportTest, JsonHoldsRangeRowsAndTheirCount) {
  const Export json = run(ExportFormat::kJson, "host,website");
  ASSERT_TRUE(json.ok);
  const JsonObject document = JsonObject::parse(json.out);
  EXPECT_EQ(document["range"], JsonObject({{"start", "2009-04-25"}, {"end", "2009-04-26"}}));
  ASSERT_EQ(document["rows"].size(), 4u);
  EXPECT_EQ(document["rows"][0], JsonObject({{"host", "198.51.100.10"},
                                             {"website", "portal.example"},
                                             {"timestamp", "2009-04-25T10:15:32"}}));
  EXPECT_EQ(document["rows"][2]["timestamp"], nullptr);  // no time to give
  EXPECT_EQ(document["rows"][3]["website"], "<script>\"a,b\"</script>");
  EXPECT_EQ(document["totals"], JsonObject({{"rows", 4}}));
}

TEST_F(DnsExportTest, FailedQueryWritesNothingOnStandardOutput) {
  const Export broken = run(ExportFormat::kJson, nullptr, "nosuchcolumn = 1");
  EXPECT_FALSE(broken.ok);
  EXPECT_EQ(broken.out, "");
  EXPECT_NE(broken.messages.find("SQL error: no such column: nosuchcolumn"), std::string::npos)
      << broken.messages;
  const Export tooLong = run(ExportFormat::kCsv, nullptr, std::string(4096, ' ').c_str());
  EXPECT_FALSE(tooLong.ok);
  EXPECT_EQ(tooLong.out, "");
  EXPECT_NE(tooLong.messages.find("statement longer than 4095 characters"), std::string::npos);
}

TEST_F(DnsExportTest, FileThatCannotBeOpenedWritesNothingOnStandardOutput) {
  const TempDir folder("dnsexport");
  FdCapture err(STDERR_FILENO);
  FdCapture out(STDOUT_FILENO);
  const ScopedMessageStream messages(stderr);
  EXPECT_FALSE(exportDnsStatsByCriteria(folder.path().c_str(),
                                        DateRange{DateFilter("20090425"), DateFilter("20090426")},
                                        ExportFormat::kCsv, nullptr, false, nullptr, nullptr));
  EXPECT_EQ(out.text(), "");
  EXPECT_TRUE(err.text().starts_with("Can't open database: ")) << err.text();
}

}  // namespace
