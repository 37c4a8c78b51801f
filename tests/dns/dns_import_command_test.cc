#include "dns/dns_import_command.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "dates/date_values.h"
#include "dns/dns_database.h"
#include "platform/clock.h"
#include "support/capture.h"

namespace {

// The import of several log files: a file that cannot be read leaves the others imported, a
// database failure stops the import at once, and either is told apart in the outcome that the
// command line turns into the status.
class DnsImportCommandTest : public ::testing::Test {
 protected:
  void SetUp() override { pinClockForTesting(getDateTimeValueFromString("2009-06-01 12:00:00")); }
  void TearDown() override { pinClockForTesting(std::nullopt); }

  std::string log(const std::string& name, const std::string& website) {
    const std::string path = folder_.path() + "/" + name;
    std::ofstream(path) << "Apr 25 10:00:00 router dnsmasq[1]: query[A] " << website
                        << " from 198.51.100.7\n";
    return path;
  }

  DnsImportOutcome import(std::vector<std::string> files, std::string database = {}) {
    DnsImportRequest request;
    request.database = database.empty() ? database_.path() : database;
    request.logFiles = std::move(files);
    FdCapture err(STDERR_FILENO);
    FdCapture out;
    const DnsImportOutcome outcome = mainInsertDnsQueries(request);
    out_ = out.text();
    err_ = err.text();
    return outcome;
  }

  std::vector<std::string> websites() {
    return database_.rows("SELECT website FROM dnsusage ORDER BY website;");
  }

  static int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) {
      ++n;
    }
    return n;
  }

  ScopedTimeZone zone_{"UTC"};
  TempDir folder_{"dns-logs"};
  SchemaDatabase database_;
  std::string out_;
  std::string err_;
};

TEST_F(DnsImportCommandTest, AnUnreadableFileLeavesTheOthersImported) {
  const DnsImportOutcome outcome =
      import({log("a.log", "one.example"), folder_.path() + "/missing.log",
              log("c.log", "three.example")});
  EXPECT_FALSE(outcome.logsRead);
  EXPECT_TRUE(outcome.stored);
  EXPECT_EQ(websites(), (std::vector<std::string>{"one.example", "three.example"}));
  EXPECT_EQ(count(err_, "Couldn't read the DNS log file ["), 1) << err_;
}

TEST_F(DnsImportCommandTest, ADatabaseFailureStopsTheImportAtThatFile) {
  database_.exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON dnsusage BEGIN SELECT RAISE(ABORT, 'refused'); "
      "END;");
  const DnsImportOutcome outcome = import({log("a.log", "one.example"), log("b.log", "two.ex")});
  EXPECT_FALSE(outcome.stored);
  EXPECT_EQ(count(out_, "Processing file ["), 1) << out_;
  EXPECT_EQ(count(out_, "SQL error: refused\n"), 1) << out_;
  EXPECT_EQ(count(err_, "vellumtap: the DNS import stopped on a database error: refused;"), 1)
      << err_;
  EXPECT_EQ(websites(), std::vector<std::string>{});
}

TEST_F(DnsImportCommandTest, ADatabaseThatCannotBeOpenedStopsTheImportBeforeAnyFile) {
  const DnsImportOutcome outcome =
      import({log("a.log", "one.example")}, folder_.path() + "/no/such/folder/usage.db");
  EXPECT_FALSE(outcome.stored);
  EXPECT_EQ(count(out_, "Can't open database: "), 1) << out_;
  EXPECT_EQ(count(out_, "Processing file ["), 0) << out_;
}

}  // namespace
