#include "database/usage_rows.h"

#include <gtest/gtest.h>

#include <cmath>

#include "database/database_fixture.h"
#include "support/capture.h"

namespace {

constexpr double kMB = 1048576.0;

class UsageRowsTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    insertRow("2009-05-10 23:59:59", "10.0.0.1", 1 * kMB, 0);
    insertRow("2009-05-11 00:00:00", "10.0.0.2", 2 * kMB, 1 * kMB);
    insertRow("2009-05-11 22:15:00", "10.0.0.1", 4 * kMB, 0);
    insertRow("2009-05-12 01:45:00", "10.0.0.1", 8 * kMB, 0);
    insertRow("2009-05-12 01:46:00", "10.0.0.2", 16 * kMB, 3);
    insertRow("2009-05-13 00:00:00", "10.0.0.1", 32 * kMB, 0);
  }

  // The rows as "day host in out", amounts in bytes.
  std::vector<std::string> rows(const char* start, const char* end, UsageQuery query,
                                const char* sort = nullptr, const char* filter = nullptr) {
    Database db = Database::openOrExit(path_.c_str(), OpenMode::kExistingForReading);
    FdCapture out;
    const UsageRows read = selectUsageRows(db, DateRange{DateFilter(start), DateFilter(end)}, query,
                                           true, sort, filter);
    echo_ = out.text();
    ok_ = read.querySucceeded;
    std::vector<std::string> result;
    for (const UsageRow& row : read.rows) {
      result.push_back(row.day + " " + row.host + " " + std::to_string(std::llround(row.inBytes)) +
                       " " + std::to_string(std::llround(row.outBytes)));
    }
    return result;
  }

  std::string echo_;
  bool ok_ = false;
};

TEST_F(UsageRowsTest, ReportByDayKeepsDaysInOrderAndTheReportsHostOrderWithinEach) {
  EXPECT_EQ(rows("20090510", "20090513", UsageQuery::kReportDays, "host DESC"),
            (std::vector<std::string>{
                "2009-05-10 10.0.0.1 1048576 0", "2009-05-11 10.0.0.2 2097152 1048576",
                "2009-05-11 10.0.0.1 4194304 0", "2009-05-12 10.0.0.2 16777216 3",
                "2009-05-12 10.0.0.1 8388608 0", "2009-05-13 10.0.0.1 33554432 0"}));
  EXPECT_TRUE(ok_);
  EXPECT_EQ(echo_,
            "Selecting SQL [SELECT host,sum(in_mb) inMB,sum(out_mb) outMB, sum(in_mb) + "
            "sum(out_mb) totalMB, date(log_datetime) day FROM bandwidthusage WHERE "
            "date(log_datetime) BETWEEN date('2009-05-10') AND date('2009-05-13') GROUP BY "
            "date(log_datetime),host ORDER BY date(log_datetime),host DESC;]\n");
}

// A bound with a time of day keeps the report's moments; the rows are still days.
TEST_F(UsageRowsTest, ReportByDayKeepsTheReportsOwnBoundsAndFilter) {
  EXPECT_EQ(
      rows("20090511 22:15", "20090512 01:45", UsageQuery::kReportDays),
      (std::vector<std::string>{"2009-05-11 10.0.0.1 4194304 0", "2009-05-12 10.0.0.1 8388608 0"}));
  EXPECT_NE(echo_.find("WHERE datetime(log_datetime) BETWEEN datetime('2009-05-11 22:15') AND "
                       "datetime('2009-05-12 01:45') GROUP BY date(log_datetime),host ORDER BY "
                       "date(log_datetime),log_datetime,host;"),
            std::string::npos)
      << echo_;
  EXPECT_EQ(rows("20090510", "20090513", UsageQuery::kReportDays, nullptr, "host='10.0.0.2'"),
            (std::vector<std::string>{"2009-05-11 10.0.0.2 2097152 1048576",
                                      "2009-05-12 10.0.0.2 16777216 3"}));
}

TEST_F(UsageRowsTest, HostTotalsAreTheConsoleReportsRowsInBytes) {
  EXPECT_EQ(rows("20090511", "20090512", UsageQuery::kHostTotals, "totalMB DESC"),
            (std::vector<std::string>{" 10.0.0.2 18874368 1048579", " 10.0.0.1 12582912 0"}));
  EXPECT_EQ(echo_.find("day FROM"), std::string::npos);
}

TEST_F(UsageRowsTest, FailedQueryKeepsNoRowsAndSaysWhy) {
  EXPECT_TRUE(rows("20090510", "20090513", UsageQuery::kReportDays, "nosuchcolumn").empty());
  EXPECT_FALSE(ok_);
  EXPECT_NE(echo_.find("SQL error: no such column: nosuchcolumn"), std::string::npos) << echo_;
}

TEST_F(UsageRowsTest, RowsWithoutAHostAreLeftOutAndLongHostsKeptWhole) {
  exec(
      "INSERT INTO bandwidthusage VALUES ('2009-05-11 00:00:00', NULL, 1, 1, ''),"
      "('2009-05-11 00:00:00', '', 1, 1, ''),"
      "('2009-05-11 00:00:00', 'a-very-long-host-name.example', 5, 0, '');");
  FdCapture err(STDERR_FILENO);
  const auto read = rows("20090511", "20090511", UsageQuery::kReportDays, "host");
  EXPECT_EQ(read, (std::vector<std::string>{"2009-05-11 10.0.0.1 4194304 0",
                                            "2009-05-11 10.0.0.2 2097152 1048576",
                                            "2009-05-11 a-very-long-host-name.example 5 0"}));
  EXPECT_NE(err.text().find("2 rows without a host left out"), std::string::npos);
}

TEST(GroupByDayTest, ConsecutiveRowsOfADayFormOneGroupWithItsSums) {
  const std::vector<UsageRow> rows = {
      {"2009-05-10", "a", 1, 2}, {"2009-05-10", "b", 3, 4}, {"2009-05-11", "a", 5, 6}};
  const std::vector<DayGroup> groups = groupByDay(rows);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].day, "2009-05-10");
  EXPECT_EQ(groups[0].first, 0u);
  EXPECT_EQ(groups[0].count, 2u);
  EXPECT_EQ(groups[0].inBytes, 4);
  EXPECT_EQ(groups[0].outBytes, 6);
  EXPECT_EQ(groups[1].first, 2u);
  EXPECT_EQ(groups[1].count, 1u);
  EXPECT_TRUE(groupByDay({}).empty());
}

}  // namespace
