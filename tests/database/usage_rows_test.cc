/*
 * Checks the rows that selectUsageRows and selectDeviceRows read from a small database, together
 * with what they print. Each fixture fills the file in SetUp and has one helper that opens it for
 * reading, captures both output streams around the read and turns the rows into strings to
 * compare. The helper also leaves the whole result and the captured texts in members, which hold
 * the latest read only, so it must run before they are looked at.
 */
#include "database/usage_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "database/database_fixture.h"
#include "support/capture.h"

namespace {

// Amounts are stored and read back as bytes, although the columns are called in_mb and out_mb: 2 *
// kMB comes back as 2097152.
constexpr double kMB = 1048576.0;

class UsageRowsTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    // Each incoming amount is a different power of two, so a sum tells which rows went into it: 12
    // MB can only be 4 + 8. The times lie on the edges the ranges test: the last second before a
    // day, its midnight, the exact minute of a bound and the minute after it.
    insertRow("2009-05-10 23:59:59", "10.0.0.1", 1 * kMB, 0);
    insertRow("2009-05-11 00:00:00", "10.0.0.2", 2 * kMB, 1 * kMB);
    insertRow("2009-05-11 22:15:00", "10.0.0.1", 4 * kMB, 0);
    insertRow("2009-05-12 01:45:00", "10.0.0.1", 8 * kMB, 0);
    insertRow("2009-05-12 01:46:00", "10.0.0.2", 16 * kMB, 3);
    insertRow("2009-05-13 00:00:00", "10.0.0.1", 32 * kMB, 0);
  }

  // The rows as "day host in out" (amounts in bytes), with " mac" for kHostDays.
  std::vector<std::string> rows(const char* start, const char* end, UsageQuery query,
                                const char* sort = nullptr, const char* filter = nullptr,
                                bool echo = true) {
    std::optional<Database> db = Database::open(path_.c_str(), OpenMode::kExistingForReading);
    EXPECT_TRUE(db);
    // Both captures must stand before the read, which prints while it runs.
    FdCapture out;
    FdCapture err(STDERR_FILENO);
    read_ = selectUsageRows(*db, DateRange{DateFilter(start), DateFilter(end)}, query, echo, sort,
                            filter, kTotalsReadingPlace);
    echo_ = out.text();
    diagnostics_ = err.text();
    std::vector<std::string> result;
    for (const UsageRow& row : read_.rows) {
      // The host totals have no day, so their strings begin with a space; the hardware address is
      // added even when it is empty, which leaves a space at the end.
      result.push_back(row.day + " " + row.host + " " + std::to_string(row.inBytes) + " " +
                       std::to_string(row.outBytes) +
                       (query == UsageQuery::kHostDays ? " " + row.mac : ""));
    }
    return result;
  }

  // Replaced by every call of rows(), as are the two texts below.
  UsageRows read_;
  std::string echo_;
  std::string diagnostics_;
};

TEST_F(UsageRowsTest, EachQueryGivesItsRowsInTheStatementsOrder) {
  using Rows = std::vector<std::string>;
  const struct {
    const char* name;
    const char* start;
    const char* end;
    UsageQuery query;
    const char* sort;
    const char* filter;
    Rows expected;
  } cases[] = {
      {"totals: whole days, both ends included", "20090511", "20090512", UsageQuery::kHostTotals,
       nullptr, nullptr, Rows{" 10.0.0.2 18874368 1048579", " 10.0.0.1 12582912 0"}},
      {"totals: a time of day compares moments", "20090511 22:15", "20090512 01:45",
       UsageQuery::kHostTotals, nullptr, nullptr, Rows{" 10.0.0.1 12582912 0"}},
      {"totals: an end without a time stands for its midnight", "20090510 23:59", "20090512",
       UsageQuery::kHostTotals, nullptr, nullptr,
       Rows{" 10.0.0.1 5242880 0", " 10.0.0.2 2097152 1048576"}},
      {"totals: the user's filter and sort", "20090510", "20090513", UsageQuery::kHostTotals,
       "totalMB DESC", "host='10.0.0.2'", Rows{" 10.0.0.2 18874368 1048579"}},
      {"totals: the user's sort", "20090510", "20090513", UsageQuery::kHostTotals, "totalMB ASC",
       nullptr, Rows{" 10.0.0.2 18874368 1048579", " 10.0.0.1 47185920 0"}},
      // No parentheses: an OR widens the query past the range.
      {"totals: a filter's OR", "20090513", "20090513", UsageQuery::kHostTotals, "host", "1 OR 1",
       Rows{" 10.0.0.1 47185920 0", " 10.0.0.2 18874368 1048579"}},
      {"report days: days in order, the report's host order within each", "20090510", "20090513",
       UsageQuery::kReportDays, "host DESC", nullptr,
       Rows{"2009-05-10 10.0.0.1 1048576 0", "2009-05-11 10.0.0.2 2097152 1048576",
            "2009-05-11 10.0.0.1 4194304 0", "2009-05-12 10.0.0.2 16777216 3",
            "2009-05-12 10.0.0.1 8388608 0", "2009-05-13 10.0.0.1 33554432 0"}},
      {"report days: the report's own moments", "20090511 22:15", "20090512 01:45",
       UsageQuery::kReportDays, nullptr, nullptr,
       Rows{"2009-05-11 10.0.0.1 4194304 0", "2009-05-12 10.0.0.1 8388608 0"}},
      {"report days: the user's filter", "20090510", "20090513", UsageQuery::kReportDays, nullptr,
       "host='10.0.0.2'",
       Rows{"2009-05-11 10.0.0.2 2097152 1048576", "2009-05-12 10.0.0.2 16777216 3"}},
      {"summarise days: whole days whatever the bounds hold", "20090511 22:15", "20090512 01:45",
       UsageQuery::kHostDays, nullptr, nullptr,
       Rows{"2009-05-11 10.0.0.2 2097152 1048576 ", "2009-05-11 10.0.0.1 4194304 0 ",
            "2009-05-12 10.0.0.1 8388608 0 ", "2009-05-12 10.0.0.2 16777216 3 "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // This call comes first because the checks below look at what it leaves in the members.
    EXPECT_EQ(rows(c.start, c.end, c.query, c.sort, c.filter), c.expected);
    EXPECT_TRUE(read_.querySucceeded);
    // The expected text is built from the same arguments, so this checks that the statement is
    // echoed whole and that standard output holds nothing else; its wording is pinned by the tests
    // of usageStatement.
    EXPECT_EQ(echo_, "Selecting SQL [" +
                         usageStatement(DateRange{DateFilter(c.start), DateFilter(c.end)}, c.query,
                                        c.sort, c.filter) +
                         "]\n");
    EXPECT_EQ(diagnostics_, "");
  }
}

TEST_F(UsageRowsTest, QuietReadPrintsNothing) {
  EXPECT_EQ(rows("20090511", "20090512", UsageQuery::kHostTotals, nullptr, nullptr, false).size(),
            2u);
  EXPECT_EQ(echo_, "");
}

TEST_F(UsageRowsTest, SummariseDaysSumEachHostsDayAndKeepItsHardwareAddress) {
  exec(
      "INSERT INTO bandwidthusage VALUES ('2009-05-12 05:00:00','10.0.0.12',1,1,''),"
      "('2009-05-12 06:00:00','10.0.0.1',1,1,'02:00:00:00:00:01'),"
      "('2009-05-12 07:00:00','10.0.0.1',1,1,NULL);");
  EXPECT_EQ(
      rows("20090511", "20090513", UsageQuery::kHostDays),
      (std::vector<std::string>{
          "2009-05-11 10.0.0.2 2097152 1048576 ", "2009-05-11 10.0.0.1 4194304 0 ",
          "2009-05-12 10.0.0.2 16777216 3 ", "2009-05-12 10.0.0.12 1 1 ",
          "2009-05-12 10.0.0.1 8388610 2 02:00:00:00:00:01", "2009-05-13 10.0.0.1 33554432 0 "}));
}

TEST_F(UsageRowsTest, FailedQueryKeepsNoRowsAndSaysWhy) {
  const struct {
    const char* sort;
    const char* filter;
    // Only the beginning of the line is matched, so the short form leaves SQLite's wording of a
    // syntax error open.
    const char* error;
  } cases[] = {
      {nullptr, "", "SQL error: "},
      {nullptr, "host = ", "SQL error: "},
      {nullptr, "nosuchcolumn = 1", "SQL error: no such column: nosuchcolumn"},
      {"", nullptr, "SQL error: "},
      {"nosuchcolumn", nullptr, "SQL error: no such column: nosuchcolumn"},
  };
  for (UsageQuery query : {UsageQuery::kHostTotals, UsageQuery::kReportDays}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.error);
      EXPECT_TRUE(rows("20090510", "20090513", query, c.sort, c.filter).empty());
      EXPECT_FALSE(read_.querySucceeded);
      // The error line is the last the read prints.
      const std::size_t line = echo_.find("]\n" + std::string(c.error));
      // The test must stop here when nothing is found, as npos + 2 would wrap round to a position
      // near the start.
      ASSERT_NE(line, std::string::npos) << echo_;
      // line + 2 skips the "]\n", so the search starts at the error text, and the next line end
      // has to be the last character printed.
      EXPECT_EQ(echo_.find('\n', line + 2), echo_.size() - 1) << echo_;
    }
  }
}

TEST_F(UsageRowsTest, MissingTableIsAnSqlErrorWithTheWayToMakeIt) {
  path_ = dir_ + "/new.db";
  // Makes a file of no bytes, which SQLite takes for a database without tables: opening it
  // succeeds and the failure comes from the statement.
  std::ofstream{path_};
  rows("20090511", "20090512", UsageQuery::kHostTotals);
  EXPECT_FALSE(read_.querySucceeded);
  EXPECT_NE(echo_.find("SQL error: no such table: bandwidthusage (a reading or an import makes the "
                       "tables, or: sqlite3 FILE < vellumtap.sql)\n"),
            std::string::npos)
      << echo_;
}

// Once, the host totals stopped at 101 hosts while the rows by day went on.
TEST_F(UsageRowsTest, EveryHostIsKeptWhateverTheirNumber) {
  // Counts i from 0 to 1049 and gives each its own host, 1050 in all; i / 100 is a whole-number
  // division. The day in June keeps the rows of SetUp out of the ranges below.
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1049) "
      "INSERT INTO bandwidthusage SELECT '2009-06-01 10:00:00', '10.1.' || (i / 100) || '.' || "
      "(i % 100), 1048576, i, '' FROM n;");
  const auto totals = rows("20090601", "20090601", UsageQuery::kHostTotals, "host");
  ASSERT_EQ(totals.size(), 1050u);
  EXPECT_EQ(totals.back(), " 10.1.9.99 1048576 999");
  EXPECT_EQ(rows("20090601", "20090601", UsageQuery::kReportDays).size(), 1050u);
  EXPECT_EQ(rows("20090601", "20090601", UsageQuery::kHostDays).size(), 1050u);
  EXPECT_EQ(diagnostics_, "");
}

TEST_F(UsageRowsTest, RowsWithoutAHostAreLeftOutAndOddHostsKeptAsWritten) {
  exec(
      "INSERT INTO bandwidthusage VALUES ('2009-05-11 11:00:00', '', 1, 1, ''),"
      "('2009-05-11 12:00:00', NULL, 1, 1, ''),"
      "('2009-05-11 13:00:00', 'fe80:0000:0000:0000:0204:61ff:fe9d:f156%eth0.2-long', 5, 0, ''),"
      "('2009-05-11 14:00:00', 'Host-A', 1, 0, ''), ('2009-05-11 15:00:00', 'host-a', 2, 0, '');");
  for (UsageQuery query :
       {UsageQuery::kHostTotals, UsageQuery::kReportDays, UsageQuery::kHostDays}) {
    std::vector<std::string> hosts;
    // The sort compares bytes, so capitals come before small letters and "Host-A" stands ahead of
    // "fe80".
    rows("20090511", "20090511", query, "host");
    for (const UsageRow& row : read_.rows) {
      hosts.push_back(row.host);
    }
    // Not cut, and letter case tells hosts apart as the statement's GROUP BY does.
    EXPECT_EQ(hosts, (std::vector<std::string>{
                         "10.0.0.1", "10.0.0.2", "Host-A",
                         "fe80:0000:0000:0000:0204:61ff:fe9d:f156%eth0.2-long", "host-a"}));
    // Rows without a host are dropped from the result but counted, and the count is reported on
    // standard error.
    EXPECT_EQ(read_.rowsWithoutHost, 2);
    EXPECT_EQ(diagnostics_, "In [mainSelectStatsByCriteria] 2 rows without a host left out\n");
  }
}

// A file of devices: a phone with two addresses (one known from its rows, one from
// deviceaddresses only), a laptop whose rows carry its address in capitals, an address that
// moved to another device, an address without a device, and the traffic without a device.
class DeviceRowsTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    // The amounts use different decimal places, so a device's sum shows its parts: 3007 is 1000 +
    // 2000 + 7. Letter case varies on purpose between the rows, deviceaddresses and devices, and
    // must not split a device.
    exec(
        "INSERT INTO bandwidthusage VALUES"
        " ('2009-05-11 10:00:00','198.51.100.10',100,10,'02:00:00:00:01:0a'),"
        " ('2009-05-11 10:05:00','2001:db8::10',200,20,''),"
        " ('2009-05-12 10:00:00','2001:db8::10',400,40,NULL),"
        " ('2009-05-11 11:00:00','198.51.100.11',1000,100,'00:16:3E:00:00:0B'),"
        " ('2009-05-12 11:00:00','198.51.100.11',2000,200,'00:16:3e:00:00:0b'),"
        " ('2009-05-11 12:00:00','198.51.100.12',7,7,'00:16:3e:00:00:0b'),"
        " ('2009-05-12 12:00:00','198.51.100.12',9,9,''),"
        " ('2009-05-12 13:00:00','2001:db8::99',5000,500,''),"
        " ('2009-05-12 14:00:00','other',30,3,'02:00:00:00:01:0a'),"
        " ('2009-05-12 15:00:00','',1,1,'02:00:00:00:01:0a');"
        "INSERT INTO deviceaddresses VALUES"
        " ('2001:DB8::10','ipv6','02:00:00:00:01:0a',0,0,0),"
        " ('198.51.100.12','ipv4','AA:00:00:00:00:0C',0,0,0),"
        " ('2001:db8::99','ipv6','',1,0,0),"
        " ('other','ipv4','02:00:00:00:01:0a',0,0,0);"
        "INSERT INTO devices VALUES ('02:00:00:00:01:0a','phone',0,0),"
        " ('00:16:3e:00:00:0b','laptop',0,0), ('aa:00:00:00:00:0c','',0,0);");
  }

  // The rows as "day mac host in out name".
  std::vector<std::string> devices(const char* start, const char* end, bool byDay,
                                   const char* sort = nullptr, const char* filter = nullptr) {
    std::optional<Database> db = Database::open(path_.c_str(), OpenMode::kExistingForReading);
    EXPECT_TRUE(db);
    FdCapture out;
    FdCapture err(STDERR_FILENO);
    read_ = selectDeviceRows(*db, DateRange{DateFilter(start), DateFilter(end)}, byDay, true, sort,
                             filter);
    echo_ = out.text();
    diagnostics_ = err.text();
    std::vector<std::string> result;
    for (const UsageRow& row : read_.rows) {
      // A "-" means that the read gave no name entry for this address, while an entry with an
      // empty name leaves the string ending in a space.
      const auto name = read_.deviceNames.find(row.mac);
      result.push_back(row.day + " " + row.mac + " " + row.host + " " +
                       std::to_string(row.inBytes) + " " + std::to_string(row.outBytes) + " " +
                       (name != read_.deviceNames.end() ? name->second : "-"));
    }
    return result;
  }

  UsageRows read_;
  std::string echo_;
  std::string diagnostics_;
};

// A row's device is its own hardware address, else its address's, else none; the traffic
// without a device stays one line whatever its rows or deviceaddresses hold.
TEST_F(DeviceRowsTest, EachRowGoesToItsDevice) {
  using Rows = std::vector<std::string>;
  EXPECT_EQ(devices("20090511", "20090512", false, "mac,host"),
            (Rows{"  2001:db8::99 5000 500 -", "  other 30 3 -",
                  " 00:16:3e:00:00:0b 198.51.100.11 3007 307 laptop",
                  " 02:00:00:00:01:0a 198.51.100.10 700 70 phone",
                  " aa:00:00:00:00:0c 198.51.100.12 9 9 "}));
  EXPECT_TRUE(read_.querySucceeded);
  // The row without a host carries the phone's hardware address, yet its 1 byte is not in the
  // phone's 700.
  EXPECT_EQ(read_.rowsWithoutHost, 1);
  EXPECT_EQ(diagnostics_, "In [selectDeviceRows] 1 rows without a host left out\n");
  // 22 is the length of the expected beginning; the whole statement is pinned by the test of
  // deviceUsageStatement.
  EXPECT_EQ(echo_.substr(0, 22), "Selecting SQL [SELECT ");
  // By day: days in date order, the devices in the user's order within each.
  EXPECT_EQ(devices("20090511", "20090512", true, "totalMB DESC", "host<>'other'"),
            (Rows{"2009-05-11 00:16:3e:00:00:0b 198.51.100.11 1007 107 laptop",
                  "2009-05-11 02:00:00:00:01:0a 198.51.100.10 300 30 phone",
                  "2009-05-12  2001:db8::99 5000 500 -",
                  "2009-05-12 00:16:3e:00:00:0b 198.51.100.11 2000 200 laptop",
                  "2009-05-12 02:00:00:00:01:0a 2001:db8::10 400 40 phone",
                  "2009-05-12 aa:00:00:00:00:0c 198.51.100.12 9 9 "}));
}

// Without a sort of the user's, devices come as the per-host report has hosts: by their first
// row in the range, then by their (first) address.
TEST_F(DeviceRowsTest, DefaultOrderIsThePerHostReports) {
  std::vector<std::string> order;
  devices("20090511", "20090512", false);
  for (const UsageRow& row : read_.rows) {
    order.push_back(row.host);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"198.51.100.10", "198.51.100.11", "198.51.100.12",
                                             "2001:db8::99", "other"}));
}

// A file from before the device tables: each row's own hardware address, or none.
TEST_F(DeviceRowsTest, FileWithoutDeviceTablesGroupsByTheRowsHardwareAddresses) {
  exec("DROP TABLE deviceaddresses; DROP TABLE devices;");
  // With no table to look it up in, 2001:db8::10 no longer joins the phone and stands as a line of
  // its own with 200 bytes. The laptop's address is still put in small letters.
  EXPECT_EQ(devices("20090511", "20090511", false, "mac,host"),
            (std::vector<std::string>{"  2001:db8::10 200 20 -",
                                      " 00:16:3e:00:00:0b 198.51.100.11 1007 107 ",
                                      " 02:00:00:00:01:0a 198.51.100.10 100 10 "}));
  EXPECT_TRUE(read_.querySucceeded);
  // The statement may not even mention the dropped table, or SQLite would refuse it.
  EXPECT_EQ(echo_.find("deviceaddresses"), std::string::npos);
}

TEST_F(DeviceRowsTest, FailedQueryKeepsNoRows) {
  EXPECT_TRUE(devices("20090511", "20090512", true, nullptr, "nosuchcolumn = 1").empty());
  EXPECT_FALSE(read_.querySucceeded);
  EXPECT_NE(echo_.find("]\nSQL error: no such column: nosuchcolumn\n"), std::string::npos) << echo_;
}

// Read as a double, a sum keeps every digit it has: its text would hold 15 (1.24456789012346e+17).
TEST_F(UsageRowsTest, AmountsAreWholeBytesOfTheStoredSums) {
  // The rows of SetUp go first, as some of them lie on the same day.
  exec(
      "DELETE FROM bandwidthusage;"
      "INSERT INTO bandwidthusage VALUES ('2009-05-11 11:00:00', 'a', 0.4, 1e15, ''),"
      "('2009-05-11 12:00:00', 'a', 0.4, 123456789012345678, ''),"
      "('2009-05-11 13:00:00', 'b', NULL, 'x', '');");
  // The sum is rounded, not each row: 0.4 + 0.4 gives 1, where rounding first would give 0. The
  // outgoing sum is 124456789012345678, and doubles of that size lie 16 apart, so the nearest one,
  // ending in 680, is read. NULL and text that is no number count as 0.
  EXPECT_EQ(rows("20090511", "20090511", UsageQuery::kHostTotals, "host"),
            (std::vector<std::string>{" a 1 124456789012345680", " b 0 0"}));
}

}  // namespace
