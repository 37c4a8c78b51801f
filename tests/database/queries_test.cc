/*
 * Checks what mainSelectStatsByCriteria makes of a small database: the SQL it prints, the hosts
 * and amounts it puts into the table, and the outcome it returns. Most tests insert rows, call
 * query(), which empties the table, captures standard output and keeps the outcome, and then look
 * at hosts() or at the slots themselves. The callback test hands rows straight to
 * callbackSELECTRange, so it has to set start_date itself, which the select otherwise does. Days
 * are numbered from that date, the first being 0.
 */
#include <gtest/gtest.h>

#include "database/database_fixture.h"
#include "database/usage_queries.h"
#include "support/capture.h"

namespace {

// Amounts are stored in bytes and divided by this on reading, so a row inserted with 2 * kMB comes
// back as 2.
constexpr double kMB = 1048576.0;

class QueriesTest : public DatabaseTest {
 protected:
  // Runs the query and returns what it printed on standard output.
  // kTotals and kDays echo the statement as the console report and the summarise do; kQuiet
  // is the HTML report's reading.
  enum Kind { kTotals, kQuiet, kDays };
  std::string query(const char* start, const char* end, Kind kind = kTotals,
                    const char* sort = nullptr, const char* filter = nullptr) {
    // Without the reset, a test that queries twice would still see the hosts of its first query.
    resetList(*table_, MAX_CLIENTCOUNT);
    FdCapture out;
    outcome_ = mainSelectStatsByCriteria(
        path_.c_str(), DateRange{DateFilter(start), DateFilter(end)}, *table_,
        kind == kDays ? UsageQuery::kHostDays : UsageQuery::kHostTotals, kind != kQuiet, sort,
        filter);
    return out.text();
  }
  // The filled slots as "host in out" with day-0 amounts in MB.
  std::vector<std::string> hosts() const {
    std::vector<std::string> result;
    for (const data_t& slot : *table_) {
      // Slots are filled from the front without gaps, so the first empty ip ends the list.
      if (slot.ip[0] == '\0') {
        break;
      }
      char line[100];
      std::snprintf(line, sizeof line, "%s %g %g", slot.ip, slot.bytes_in[0], slot.bytes_out[0]);
      result.push_back(line);
    }
    return result;
  }
  // The times lie close to midnight and to the limits used below. The amounts are powers of two,
  // so a sum tells which rows were counted: 12 can only be 4 + 8.
  void fourDays() {
    insertRow("2009-05-10 23:59:59", "10.0.0.1", 1 * kMB, 0);
    insertRow("2009-05-11 00:00:00", "10.0.0.2", 2 * kMB, 1 * kMB);
    insertRow("2009-05-11 22:15:00", "10.0.0.1", 4 * kMB, 0);
    insertRow("2009-05-12 01:45:00", "10.0.0.1", 8 * kMB, 0);
    insertRow("2009-05-12 01:46:00", "10.0.0.2", 16 * kMB, 0);
    insertRow("2009-05-13 00:00:00", "10.0.0.1", 32 * kMB, 0);
  }
  SelectOutcome outcome_;
};

TEST_F(QueriesTest, DateRangeComparesWholeDaysBothEndsIncluded) {
  fourDays();
  const std::string output = query("20090511", "20090512");
  EXPECT_EQ(output,
            "Selecting SQL [SELECT host,sum(in_mb) inMB,sum(out_mb) outMB, sum(in_mb) + "
            "sum(out_mb) totalMB FROM bandwidthusage WHERE date(log_datetime) BETWEEN "
            "date('2009-05-11') AND date('2009-05-12') GROUP BY host ORDER BY "
            "log_datetime,host;]\n");
  EXPECT_TRUE(outcome_.querySucceeded);
  EXPECT_EQ(hosts(), (std::vector<std::string>{"10.0.0.2 18 1", "10.0.0.1 12 0"}));
  EXPECT_EQ(start_date, 20090511u);
  EXPECT_EQ(end_date, 20090512u);
}

TEST_F(QueriesTest, TimeInEitherTextSwitchesToDateAndTime) {
  fourDays();
  const std::string output = query("20090511 22:15", "20090512 01:45");
  EXPECT_NE(output.find("WHERE datetime(log_datetime) BETWEEN datetime('2009-05-11 22:15') AND "
                        "datetime('2009-05-12 01:45') GROUP BY host"),
            std::string::npos);
  EXPECT_EQ(hosts(), std::vector<std::string>{"10.0.0.1 12 0"});
  EXPECT_EQ(start_date, 20090511u);

  // An end without a time stands for its midnight.
  query("20090510 23:59", "20090512");
  EXPECT_EQ(hosts(), (std::vector<std::string>{"10.0.0.1 5 0", "10.0.0.2 2 1"}));
}

TEST_F(QueriesTest, UserFragmentsAreAppendedAsWritten) {
  fourDays();
  query("20090510", "20090513", kTotals, "totalMB DESC", "host='10.0.0.2'");
  EXPECT_EQ(hosts(), std::vector<std::string>{"10.0.0.2 18 1"});

  query("20090510", "20090513", kTotals, "totalMB ASC", nullptr);
  EXPECT_EQ(hosts(), (std::vector<std::string>{"10.0.0.2 18 1", "10.0.0.1 45 0"}));

  // No parentheses: an OR widens the query past the range.
  query("20090513", "20090513", kTotals, nullptr, "1 OR 1");
  EXPECT_EQ(hosts().size(), 2u);
}

TEST_F(QueriesTest, BrokenFragmentIsReportedAndLeavesTheTableEmpty) {
  fourDays();
  for (const char* filter : {"", "host = ", "nosuchcolumn = 1"}) {
    const std::string output = query("20090510", "20090513", kTotals, nullptr, filter);
    EXPECT_FALSE(outcome_.querySucceeded) << filter;
    EXPECT_NE(output.find("\nSQL error: "), std::string::npos) << output;
    EXPECT_TRUE(hosts().empty());
  }
  query("20090510", "20090513", kTotals, "", nullptr);
  EXPECT_FALSE(outcome_.querySucceeded);
}

TEST_F(QueriesTest, HtmlReportPrintsNothing) {
  fourDays();
  // With the echo off the statement is not printed, yet the table is filled as usual.
  EXPECT_EQ(query("20090511", "20090512", kQuiet), "");
  EXPECT_EQ(hosts().size(), 2u);
}

TEST_F(QueriesTest, MissingTableIsAnSqlError) {
  // Opening the new path and closing it at once leaves a database without tables, so the failure
  // comes from the statement and not from opening the file.
  path_ = dir_ + "/new.db";
  { Database::openOrExit(path_.c_str()); }
  EXPECT_NE(query("20090511", "20090512")
                .find("SQL error: no such table: bandwidthusage (a reading or an import makes the "
                      "tables, or: sqlite3 FILE < vellumtap.sql)\n"),
            std::string::npos);
  EXPECT_FALSE(outcome_.querySucceeded);
  EXPECT_TRUE(hosts().empty());
}

TEST_F(QueriesTest, ReportKeepsTheFirst101HostsAndSaysHowManyWereLeftOut) {
  std::string sql = "BEGIN;";
  for (int i = 0; i < MAX_CLIENTCOUNT + 4; ++i) {
    sql += "INSERT INTO bandwidthusage VALUES ('2009-05-11 10:00:00','10.0." +
           std::to_string(i / 100) + "." + std::to_string(i % 100) + "',1048576,0,'');";
  }
  exec(sql + "COMMIT;");
  FdCapture err(STDERR_FILENO);
  query("20090511", "20090511");
  const std::string diagnostics = err.text();
  EXPECT_EQ(hosts().size(), static_cast<std::size_t>(MAX_CLIENTCOUNT));
  EXPECT_NE(diagnostics.find("In [mainSelectStatsByCriteria] 4 hosts left out"), std::string::npos)
      << diagnostics;
  // The hosts left out share one line; there is no message for each of them.
  EXPECT_EQ(std::count(diagnostics.begin(), diagnostics.end(), '\n'), 1);
}

TEST_F(QueriesTest, OddHostTextsCannotBreakTheTable) {
  insertRow("2009-05-11 10:00:00", "10.0.0.1", kMB, 0);
  insertRow("2009-05-11 11:00:00", "", kMB, 0);
  exec("INSERT INTO bandwidthusage VALUES ('2009-05-11 12:00:00',NULL,1048576,0,'');");
  // The slot keeps 45 characters: 39 of address and the 6 of "%eth0.".
  insertRow("2009-05-11 13:00:00", "fe80:0000:0000:0000:0204:61ff:fe9d:f156%eth0.2-long", kMB, 0);
  insertRow("2009-05-11 14:00:00", "10.0.0.2", kMB, 0);
  FdCapture err(STDERR_FILENO);
  query("20090511", "20090511");
  EXPECT_NE(err.text().find("2 rows without a host left out"), std::string::npos);
  // The long host is cut; hosts after the empty ones are still listed.
  EXPECT_EQ(hosts(), (std::vector<std::string>{"10.0.0.1 1 0",
                                               "fe80:0000:0000:0000:0204:61ff:fe9d:f156%eth0. 1 0",
                                               "10.0.0.2 1 0"}));
}

TEST_F(QueriesTest, SummariseQueryPlacesEachHostsDaysInItsSlot) {
  fourDays();
  insertRow("2009-05-12 05:00:00", "10.0.0.12", kMB, kMB);
  insertRow("2009-05-12 06:00:00", "10.0.0.1", kMB, kMB);
  const std::string output = query("20090511", "20090513", kDays);
  EXPECT_NE(output.find("date(log_datetime),max(mac) FROM bandwidthusage WHERE date(log_datetime) "
                        "BETWEEN "
                        "date('2009-05-11') AND date('2009-05-13') GROUP BY "
                        "date(log_datetime),host ORDER BY log_datetime,host;]"),
            std::string::npos);
  EXPECT_TRUE(outcome_.querySucceeded);
  EXPECT_TRUE(outcome_.everyRowPlaced);
  const HostTable& t = *table_;
  ASSERT_STREQ(t[0].ip, "10.0.0.2");
  ASSERT_STREQ(t[1].ip, "10.0.0.1");
  ASSERT_STREQ(t[2].ip, "10.0.0.12");
  EXPECT_EQ(t[3].ip[0], '\0');
  EXPECT_EQ(t[0].bytes_in[0], 2);
  EXPECT_EQ(t[0].bytes_in[1], 16);
  EXPECT_EQ(t[1].bytes_in[0], 4);
  // The two rows of the 12th are summed, 8 + 1, under index 1, one day after the start.
  EXPECT_EQ(t[1].bytes_in[1], 9);
  EXPECT_EQ(t[1].bytes_out[1], 1);
  EXPECT_EQ(t[1].bytes_in[2], 32);
  EXPECT_EQ(t[2].bytes_in[1], 1);
  EXPECT_EQ(t[2].bytes_in[0], 0);

  // The time of day is ignored.
  query("20090511 22:15", "20090512 01:45", kDays);
  // If the end time counted, the row at 06:00 would drop out and the 12th would hold 8, not 9.
  EXPECT_EQ(t[1].bytes_in[0], 4);
  EXPECT_EQ(t[1].bytes_in[1], 9);
}

// Rows that cannot be written back exactly must be known before the summarise deletes them.
TEST_F(QueriesTest, SummariseQuerySaysWhenARowFoundNoPlace) {
  struct Case {
    const char* name;
    std::vector<std::string> hosts;
  };
  std::vector<std::string> many;
  // The <= makes one host more than the table has slots.
  for (int i = 0; i <= MAX_CLIENTCOUNT; ++i) {
    many.push_back("10.1.0." + std::to_string(i));
  }
  // The long host has 46 characters, one too many for a slot. Hosts that differ only in letter
  // case also count as not placed.
  const Case cases[] = {
      {"too many hosts", many},
      {"host longer than 45", {"10.0.0.1", "ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255x"}},
      {"same host in other letter case", {"host-a", "HOST-A"}},
      {"row without host", {"10.0.0.1", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string sql = "DELETE FROM bandwidthusage;";
    for (const auto& host : c.hosts) {
      sql += "INSERT INTO bandwidthusage VALUES ('2009-05-11 10:00:00','" + host + "',1,1,'');";
    }
    exec(sql);
    FdCapture err(STDERR_FILENO);
    query("20090511", "20090511", kDays);
    // The two flags are separate: the statement itself runs without error in all these cases, so
    // querySucceeded alone does not show that rows are missing from the table.
    EXPECT_TRUE(outcome_.querySucceeded);
    EXPECT_FALSE(outcome_.everyRowPlaced);
  }
}

TEST_F(QueriesTest, RangeCallbackRefusesDaysOutsideTheTable) {
  start_date = 20090501;
  ipt_select_cbd cbd{table_->data(), 0};
  // The callback takes its columns as writable char pointers, as SQLite hands them over, so the
  // texts are arrays and not literals.
  char host[] = "10.0.0.1", in[] = "1048576.0", out[] = "0.0", total[] = "0", late[] = "2009-08-01";
  char early[] = "2009-04-29", inside[] = "2009-05-02";
  char* lateRow[] = {host, in, out, total, late};
  FdCapture err(STDERR_FILENO);
  callbackSELECTRange(&cbd, 5, lateRow, nullptr);
  // From 1 May to 1 August is 31 + 30 + 31 = 92 days, past the last day column. The refused row
  // must not take up a slot either.
  EXPECT_FALSE(cbd.bEveryRowPlaced);
  EXPECT_EQ((*table_)[0].ip[0], '\0');
  // The flag is set back by hand, so that the next check shows that a good row leaves it alone.
  cbd.bEveryRowPlaced = true;
  char* insideRow[] = {host, in, out, total, inside};
  callbackSELECTRange(&cbd, 5, insideRow, nullptr);
  EXPECT_TRUE(cbd.bEveryRowPlaced);
  EXPECT_EQ((*table_)[0].bytes_in[1], 1);
  char* earlyRow[] = {host, in, out, total, early};
  callbackSELECTRange(&cbd, 5, earlyRow, nullptr);
  EXPECT_FALSE(cbd.bEveryRowPlaced);
  char* nullDate[] = {host, in, out, total, nullptr};
  callbackSELECTRange(&cbd, 5, nullDate, nullptr);
  // Refused rows count too, and so does the one with a null date: four calls give 4.
  EXPECT_EQ(cbd.iRowNumber, 4);
  const std::string diagnostics = err.text();
  EXPECT_NE(diagnostics.find("In [callbackSELECTRange] #2 Invalid iday_index value [92]"),
            std::string::npos);
  EXPECT_NE(diagnostics.find("In [callbackSELECTRange] #1 Invalid iday_index value [-2]"),
            std::string::npos);
}

TEST_F(QueriesTest, UnopenableFileEndsTheRunWithStatus1) {
  FdCapture out;
  // A directory cannot be opened as a database, and this select then ends the process instead of
  // returning an outcome.
  EXPECT_EQ(exitStatusOf([&] {
              mainSelectStatsByCriteria(dir_.c_str(),
                                        DateRange{DateFilter("20090511"), DateFilter("20090511")},
                                        *table_, UsageQuery::kHostTotals, true, nullptr, nullptr);
            }),
            1);
  // rfind with position 0 tests only the beginning, so the reason that follows may vary.
  EXPECT_EQ(out.text().rfind("Can't open database: ", 0), 0u);
}

}  // namespace
