#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dns/dns_database.h"
#include "dns/dns_purge.h"
#include "support/capture.h"
#include "support/temp_dir.h"

namespace {

class DnsPurgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    database_.exec(
        "INSERT INTO dnsusage VALUES"
        " ('2009-04-24 23:59:59', 'a.example', '198.51.100.10', '2009-04-24 00:00:00'),"
        " ('2009-04-25 00:00:00', 'b.example', '198.51.100.10', '2009-04-25 00:00:00'),"
        " ('2009-04-25 23:59:59', 'c.example', '198.51.100.10', '2009-04-25 00:00:00'),"
        " ('2009-04-26 00:00:00', 'd.example', '198.51.100.10', '2009-04-26 00:00:00');");
  }

  // In this zone midnight of 1970-01-01 is a negative time, yet the statement must show that date
  // unchanged.
  ScopedTimeZone zone_{"Europe/Berlin"};
  SchemaDatabase database_;
};

TEST_F(DnsPurgeTest, DeletesTheWholeDaysOfTheRangeThenShrinks) {
  FdCapture capture;
  EXPECT_EQ(deleteDnsStatsFromSqlite(database_.path(), 19700101, 20090425).rowsDeleted, 3);
  const std::string out = capture.text();
  const std::string expected =
      "Delete SQL [DELETE FROM dnsusage WHERE date(datestamp) BETWEEN date('1970-01-01') AND "
      "date('2009-04-25');]\n"
      "Closing database...\n"
      "Records Deleted [3] check to shrink database = [1]...\n";
  EXPECT_EQ(out.substr(0, expected.size()), expected);
  EXPECT_EQ(database_.rows("SELECT website FROM dnsusage;"), std::vector<std::string>{"d.example"});
}

TEST_F(DnsPurgeTest, ReportsAFailedDeleteAndStillShrinks) {
  database_.exec("DROP TABLE dnsusage;");
  FdCapture capture;
  EXPECT_EQ(deleteDnsStatsFromSqlite(database_.path(), 20090101, 20090102).rowsDeleted, 0);
  const std::string out = capture.text();
  EXPECT_NE(out.find("DELETE SQL error: no such table: dnsusage\nClosing database...\n"
                     "Records Deleted [0] check to shrink database = [1]...\n"),
            std::string::npos)
      << out;
}

TEST_F(DnsPurgeTest, FileThatCannotBeOpenedEndsThePurgeAtItsFailureLine) {
  const TempDir folder("dnspurge");
  FdCapture capture;
  const PurgeOutcome outcome = deleteDnsStatsFromSqlite(folder.path().c_str(), 20090101, 20090102);
  EXPECT_FALSE(outcome.fileOpened);
  EXPECT_FALSE(outcome.succeeded);
  const std::string out = capture.text();
  const std::size_t second = out.find('\n') + 1;
  EXPECT_TRUE(out.starts_with("Delete SQL [")) << out;
  EXPECT_EQ(out.find("Can't open database: ", second), second) << out;
  EXPECT_EQ(out.find('\n', second), out.size() - 1) << out;
}

}  // namespace
