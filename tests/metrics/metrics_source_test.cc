/*
 * Checks how readMetricsSnapshot turns database rows into a MetricsSnapshot. Each test writes rows
 * through the database fixture, then snapshot() opens the same file for reading and reads it as of
 * the fixed time now_, which settles what counts as today.
 */
#include "metrics/metrics_source.h"

#include <gtest/gtest.h>

#include "database/database_fixture.h"
#include "support/capture.h"

namespace {

class MetricsSourceTest : public DatabaseTest {
 protected:
  // Opens the file anew on each call and closes it on return, so a test can change the tables
  // between two calls and see the effect. A failed open fills error here; after that
  // readMetricsSnapshot is given it.
  std::optional<MetricsSnapshot> snapshot(std::string* error) {
    std::optional<Database> db = Database::open(path_.c_str(), OpenMode::kExistingForReading);
    if (!db) {
      *error = "cannot open " + path_;
      return std::nullopt;
    }
    return readMetricsSnapshot(*db, now_, error);
  }
  // Adds one look-up at 10:00 on the given day (YYYY-MM-DD). The texts are put into the SQL as
  // they are, so they must hold no single quote.
  void lookup(const std::string& host, const std::string& website, const std::string& day) {
    exec("INSERT INTO dnsusage VALUES ('" + day + " 10:00:00','" + website + "','" + host + "','" +
         day + " 00:00:00');");
  }

  // A member, so that the zone lasts through the whole test and the day of now_ does not depend on
  // the machine's own zone.
  ScopedTimeZone zone_{"UTC"};
  std::time_t now_ = 1241000000;  // 2009-04-29 10:13:20 UTC
};

TEST_F(MetricsSourceTest, TotalsAndLastReadingComeFromTheTotalsTable) {
  exec(
      "INSERT INTO lifetimetotals VALUES ('10.0.0.2','in',5,1240000000),('10.0.0.2','out',6,"
      "1240000000),('10.0.0.1','out',2,1240990000),('10.0.0.1','in',1,1240990000);");
  // At 1240999200 this row is later than any time in lifetimetotals, so it would show in
  // lastReading as well as in the hosts if it were read.
  insertRow("2009-04-29 10:00:00", "10.0.0.9", 99, 99);  // counted elsewhere, not here
  std::string error;
  const auto read = snapshot(&error);
  ASSERT_TRUE(read) << error;
  ASSERT_EQ(read->totals.size(), 2u);
  EXPECT_EQ(read->totals[0].host, "10.0.0.1");
  EXPECT_EQ(read->totals[0].in, 1);
  EXPECT_EQ(read->totals[0].out, 2);
  EXPECT_EQ(read->totals[1].host, "10.0.0.2");
  EXPECT_EQ(read->lastReading, 1240990000);
}

TEST_F(MetricsSourceTest, DevicesComeFromTheDeviceTablesInLowerCase) {
  exec(
      "INSERT INTO deviceaddresses VALUES ('2001:DB8::10','ipv6','02:00:00:00:01:0A',0,0,0),"
      "('198.51.100.5','ipv4','',1,0,0);"
      "INSERT INTO devices VALUES ('02:00:00:00:01:0a','phone',0,0);");
  std::string error;
  auto read = snapshot(&error);
  ASSERT_TRUE(read) << error;
  // Address and hardware address are both lowered, and the row with an empty hardware address
  // leaves no entry.
  EXPECT_EQ(read->deviceOfAddress,
            (std::map<std::string, std::string>{{"2001:db8::10", "02:00:00:00:01:0a"}}));
  EXPECT_EQ(read->deviceNames,
            (std::map<std::string, std::string>{{"02:00:00:00:01:0a", "phone"}}));
  // A file from before the device tables has no devices, and no error.
  exec("DROP TABLE deviceaddresses; DROP TABLE devices;");
  read = snapshot(&error);
  ASSERT_TRUE(read) << error;
  EXPECT_TRUE(read->deviceOfAddress.empty());
  EXPECT_TRUE(read->deviceNames.empty());
}

// Each host of dnsusage, with today's rows only: a host seen on other days shows 0 rather than
// vanishing at midnight; rows without a source address are no host.
TEST_F(MetricsSourceTest, DnsLookupsCountTodaysRowsOfEveryHost) {
  lookup("10.0.0.1", "a.example", "2009-04-29");
  lookup("10.0.0.1", "b.example", "2009-04-29");
  lookup("10.0.0.1", "a.example", "2009-04-28");
  lookup("10.0.0.3", "a.example", "2009-04-28");
  lookup("10.0.0.2", "c.example", "2009-04-29");
  lookup("", "c.example", "2009-04-29");
  lookup("10.0.0.4", "a.example", "2009-04-30");
  std::string error;
  const auto read = snapshot(&error);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(read->dnsLookupsToday,
            (std::vector<std::pair<std::string, long long>>{
                {"10.0.0.1", 2}, {"10.0.0.2", 1}, {"10.0.0.3", 0}, {"10.0.0.4", 0}}));
}

TEST_F(MetricsSourceTest, MissingTableIsAnError) {
  // Unlike the device tables, this one is required, and the database's own message is passed on.
  exec("DROP TABLE dnsusage;");
  std::string error;
  EXPECT_FALSE(snapshot(&error));
  EXPECT_EQ(error, "no such table: dnsusage");
}

}  // namespace
