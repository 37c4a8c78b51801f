/*
 * Exercises the purge, the shrink and the daily summarise on real database files, and checks both
 * the rows left behind and the lines printed. Rows go in through plain SQL, the operation opens
 * the file itself by its path, and the results are read back on another connection. summarise()
 * and linesStartingWith() reduce a run to a row count and the output lines of interest, while
 * fingerprint() shows whether a run left the table as it was. The DailySummary tests work in
 * memory without a file, and the last test runs the summarise in child processes and kills them
 * after random delays.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "database/database_fixture.h"
#include "database/maintenance.h"
#include "support/capture.h"
#include "support/child_process.h"
#include "support/faulty_vfs.h"

namespace {

using child_process::readFile;
using child_process::startChild;
using child_process::waitForChild;

// A double because insertRow() takes doubles. The in_mb and out_mb columns hold bytes, so 1 * kMB
// is stored as 1048576.0.
constexpr double kMB = 1048576.0;

// The lines of text that begin with one of the prefixes, in order.
std::vector<std::string> linesStartingWith(const std::string& text,
                                           std::initializer_list<const char*> prefixes) {
  std::vector<std::string> result;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t end = text.find('\n', from);
    // On a last line without a newline, end is npos and the length is huge; substr cuts it to the
    // rest of the text, so that line is kept too.
    const std::string line = text.substr(from, end - from);
    for (const char* prefix : prefixes) {
      if (line.rfind(prefix, 0) == 0) {
        result.push_back(line);
        // A line that matches two prefixes is listed once.
        break;
      }
    }
    // npos + 1 would wrap to 0 and start the scan over for good, so the end of the text is set by
    // hand.
    from = end == std::string::npos ? text.size() : end + 1;
  }
  return result;
}

class MaintenanceTest : public DatabaseTest {
 protected:
  // The rows written, or -1 when the summarise refused (or failed before its commit).
  int summarise(const char* start, const char* end, std::string* output) {
    FdCapture out;
    const SummariseOutcome outcome =
        compressDataIntoDailyStats(DateRange{DateFilter(start), DateFilter(end)}, path_.c_str());
    *output = out.text();
    // A run that did not commit must not claim inserted rows, since its inserts were rolled back.
    EXPECT_TRUE(outcome.committed || outcome.rowsInserted == 0);
    // -1 keeps a refusal apart from a committed run that had no rows to write, which gives 0.
    return outcome.committed ? outcome.rowsInserted : -1;
  }
  // Reading rows of two hosts in May 2009, and one row on each side of the month.
  void mayReadings() {
    insertRow("2009-04-30 23:00:00", "10.0.0.1", 100, 100);
    for (int day : {3, 17, 31}) {
      // The day needs two digits: SQLite's date functions take 2009-05-03 but give NULL for
      // 2009-05-3.
      const std::string date = "2009-05-" + std::string(day < 10 ? "0" : "") + std::to_string(day);
      insertRow(date + " 08:00:00", "10.0.0.1", 1 * kMB, 2 * kMB);
      insertRow(date + " 20:30:00", "10.0.0.1", 3 * kMB, 0);
    }
    insertRow("2009-05-17 12:00:00", "10.0.0.2", 5 * kMB, 5 * kMB);
    insertRow("2009-06-01 00:00:00", "10.0.0.2", 100, 100);
  }
  // Reads count|in|out|stamps. The stamps come in rowid order, so rows that were deleted and put
  // back as daily rows show up even where the count and the sums agree.
  std::string fingerprint() const {
    return value(
        "SELECT COUNT(*), total(in_mb), total(out_mb), group_concat(log_datetime) FROM "
        "(SELECT * FROM bandwidthusage ORDER BY rowid);");
  }
};

TEST_F(MaintenanceTest, PurgeDeletesTheInclusiveDayRangeThenShrinks) {
  insertRow("1970-01-01 00:00:00", "10.0.0.1", 1, 1);
  insertRow("2009-05-10 23:59:59", "10.0.0.1", 1, 1);
  insertRow("2009-05-10 00:00:00", "10.0.0.2", 1, 1);
  insertRow("2009-05-11 00:00:00", "10.0.0.1", 1, 1);
  FdCapture out;
  // The range takes in both end days whole: date() drops the time of day, so the row at 23:59:59
  // on 10 May goes and the one at midnight on 11 May stays, leaving 1 of 4 rows.
  const PurgeOutcome outcome = deleteStatsFromSqlite(path_.c_str(), 19700101, 20090510);
  EXPECT_EQ(outcome.rowsDeleted, 3);
  EXPECT_TRUE(outcome.succeeded);
  EXPECT_EQ(out.text(),
            "Delete SQL [DELETE FROM bandwidthusage WHERE date(log_datetime) BETWEEN "
            "date('1970-01-01') AND date('2009-05-10');]\n"
            "Closing database...\n"
            "Records Deleted [3] check to shrink database = [1]...\n"
            "Closing after shrink database...\n");
  EXPECT_EQ(select("SELECT log_datetime FROM bandwidthusage;"),
            std::vector<std::string>{"2009-05-11 00:00:00"});
}

TEST_F(MaintenanceTest, PurgeOfNothingAndFailedDeleteStillShrink) {
  FdCapture out;
  const PurgeOutcome nothing = deleteStatsFromSqlite(path_.c_str(), 19700101, 19700102);
  EXPECT_EQ(nothing.rowsDeleted, 0);
  // Zero rows deleted is a success when the statement ran. The run on the file without tables
  // below also deletes 0, so succeeded is what tells the two apart.
  EXPECT_TRUE(nothing.succeeded);
  EXPECT_NE(out.text().find("Records Deleted [0] check to shrink database = [1]...\n"
                            "Closing after shrink database...\n"),
            std::string::npos);

  const std::string empty = dir_ + "/empty.db";
  std::ofstream{empty};  // an empty file is a database without tables
  FdCapture again;
  const PurgeOutcome failed = deleteStatsFromSqlite(empty.c_str(), 19700101, 19700102);
  EXPECT_EQ(failed.rowsDeleted, 0);
  EXPECT_FALSE(failed.succeeded);
  const std::string output = again.text();
  EXPECT_NE(output.find("DELETE SQL error: no such table: bandwidthusage\n"
                        "Closing database...\n"
                        "Records Deleted [0] check to shrink database = [1]...\n"
                        "Closing after shrink database...\n"),
            std::string::npos)
      << output;
}

TEST_F(MaintenanceTest, ShrinkGivesBackTheSpaceOfDeletedRows) {
  // Writes 20000 rows over 60 days, row i on day i % 60 counted from 2009-01-01. Offset 55 is
  // 2009-02-25, the last day purged.
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 19999) "
      "INSERT INTO bandwidthusage SELECT datetime('2009-01-01', '+' || (i % 60) || ' days'), "
      "'10.0.0.' || (i % 50), i, i, '' FROM n;");
  const auto before = std::filesystem::file_size(path_);
  {
    // The block ends the capture before the checks below run.
    FdCapture out;
    deleteStatsFromSqlite(path_.c_str(), 19700101, 20090225);
  }
  // A DELETE alone leaves free pages inside the file and its size unchanged; the drop in size
  // comes from the VACUUM that follows the purge.
  EXPECT_LT(std::filesystem::file_size(path_), before / 4);
  // 20000 rows make 333 full turns of 60 and 20 more with offsets 0 to 19, which are purged. The
  // full turns keep 4 days each, 1332 rows.
  EXPECT_EQ(count(), 333 * 4);  // days 56..59 of each 60-day turn are kept
}

TEST_F(MaintenanceTest, VacuumFailureIsReportedAndTheRunGoesOn) {
  const std::string notSqlite = dir_ + "/notes.txt";
  // The text is long enough to be read as a database header and does not match one, which gives
  // the error checked below.
  std::ofstream(notSqlite) << std::string(4096, 'x');
  FdCapture out;
  EXPECT_FALSE(vacuumDB(notSqlite.c_str()));
  EXPECT_TRUE(vacuumDB(path_.c_str()));
  // The closing line follows the error as well, so the failed run prints two lines and the good
  // one a single line.
  EXPECT_EQ(out.text(),
            "VACUUM SQL error: file is not a database\nClosing after shrink database...\n"
            "Closing after shrink database...\n");
}

// Rows that no lifetime total has counted yet are counted before they go; when that write
// fails, the purge keeps them rather than lose them from every total.
TEST_F(MaintenanceTest, PurgeKeepsRowsWhoseTotalsCouldNotBeStarted) {
  // insertRow() writes to bandwidthusage alone, so these rows are in no lifetime total when the
  // purge begins.
  insertRow("2009-05-01 10:00:00", "10.0.0.1", 1, 2);
  insertRow("2009-05-02 10:00:00", "10.0.0.2", 3, 4);
  faulty_vfs::install();
  faulty_vfs::arm(1, 0);  // the first write is the totals' journal page
  FdCapture out;
  const PurgeOutcome outcome = deleteStatsFromSqlite(path_.c_str(), 19700101, 20090510);
  // Disarmed before the checks, so that the second purge runs on a healthy disk.
  faulty_vfs::arm(0, 0);
  const std::string output = out.text();
  EXPECT_FALSE(outcome.succeeded);
  EXPECT_EQ(outcome.rowsDeleted, 0);
  EXPECT_EQ(count(), 2);
  EXPECT_NE(output.find("SQL error: disk I/O error\n"), std::string::npos) << output;
  EXPECT_NE(output.find("Records Deleted [0]"), std::string::npos) << output;
  // The next purge counts them first, then deletes them.
  FdCapture again;
  EXPECT_EQ(deleteStatsFromSqlite(path_.c_str(), 19700101, 20090510).rowsDeleted, 2);
  // The totals hold the amounts of both rows although the rows are gone: they were counted before
  // the delete.
  EXPECT_EQ(select("SELECT host, direction, bytes FROM lifetimetotals ORDER BY 1, 2;"),
            (std::vector<std::string>{"10.0.0.1|in|1.0", "10.0.0.1|out|2.0", "10.0.0.2|in|3.0",
                                      "10.0.0.2|out|4.0"}));
}

TEST_F(MaintenanceTest, SummariseLeavesOneRowPerHostAndDay) {
  mayReadings();
  std::string output;
  // 2 hosts * 31 days = 62 rows from 7 readings: a host gets a row for a day without traffic too.
  EXPECT_EQ(summarise("20090501", "20090531", &output), 62);
  EXPECT_EQ(linesStartingWith(output, {"Using", "About", "Closing", "Records", "*NOTE", "Total"}),
            (std::vector<std::string>{
                "Using filter date-range [20090501] - [20090531]",
                "About to delete records for date-range [20090501] - [20090531]",
                "Closing database...",
                "Records Deleted [7] check to shrink database = [1]...",
                "About to insert compressed records for date-range [20090501] - [20090531]",
                "*NOTE: Total rows inserted = 62",
                "Closing after shrink database...",
                "Total old rows deleted: [7]",
                "Total new rows added:   [62]",
            }));
  EXPECT_EQ(count("host='10.0.0.1' AND date(log_datetime) BETWEEN '2009-05-01' AND '2009-05-31'"),
            31);
  EXPECT_EQ(count("in_mb=0 AND out_mb=0 AND host='10.0.0.1' AND log_datetime LIKE '2009-05%'"), 28);
  EXPECT_EQ(count("log_datetime LIKE '2009-05%' AND log_datetime NOT LIKE '% 00:00:00'"), 0);
  EXPECT_EQ(
      select("SELECT host,in_mb,out_mb FROM bandwidthusage WHERE log_datetime='2009-05-17 "
             "00:00:00' ORDER BY host;"),
      (std::vector<std::string>{"10.0.0.1|4194304.0|2097152.0", "10.0.0.2|5242880.0|5242880.0"}));
  // Rows on either side of the range are untouched.
  EXPECT_EQ(count("log_datetime IN ('2009-04-30 23:00:00','2009-06-01 00:00:00')"), 2);

  // A second summarise reads the daily rows back and writes the same rows again.
  const std::string after = fingerprint();
  // The time of day in the start is dropped. Were it used as a limit, the rows at midnight on 1
  // May would fall outside and fewer than 62 old rows would be deleted.
  EXPECT_EQ(summarise("20090501 22:15", "20090531", &output), 62);
  EXPECT_NE(output.find("Total old rows deleted: [62]\nTotal new rows added:   [62]\n"),
            std::string::npos);
  // The nested find calls reach the third '|' of the fingerprint, so the comparison covers its
  // count and the two sums and leaves out the list of stamps.
  EXPECT_EQ(value("SELECT COUNT(*), total(in_mb), total(out_mb) FROM bandwidthusage;"),
            after.substr(0, after.find('|', after.find('|', after.find('|') + 1) + 1)));
}

TEST_F(MaintenanceTest, SummaryRowsKeepTheHardwareAddressOfTheirHost) {
  exec(
      "INSERT INTO bandwidthusage VALUES ('2009-05-03 08:00:00','2001:db8::10',1,1,''),"
      " ('2009-05-03 09:00:00','2001:db8::10',1,1,'02:00:00:00:00:01'),"
      " ('2009-05-03 10:00:00','198.51.100.10',1,1,'02:00:00:00:00:01'),"
      " ('2009-05-04 10:00:00','198.51.100.10',1,1,''),"
      " ('2009-05-03 10:00:00','198.51.100.11',1,1,'');");
  std::string output;
  // Three hosts on a single day give 3 rows; the row of 4 May lies outside the range and is not
  // rewritten.
  ASSERT_EQ(summarise("20090503", "20090503", &output), 3) << output;
  EXPECT_EQ(select("SELECT host,mac,in_mb FROM bandwidthusage ORDER BY log_datetime,host;"),
            (std::vector<std::string>{"198.51.100.10|02:00:00:00:00:01|1.0", "198.51.100.11||1.0",
                                      "2001:db8::10|02:00:00:00:00:01|2.0", "198.51.100.10||1.0"}));
}

// Once refused: more than 91 days, more than 101 hosts, hosts longer than 45 characters, hosts
// that differ in letter case only.
TEST_F(MaintenanceTest, SummariseTakesAnyRangeAndAnyHosts) {
  std::string many =
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 149) "
      "INSERT INTO bandwidthusage SELECT '2009-05-20 0' || (i % 10) || ':00:00', "
      "'10.1.' || (i / 100) || '.' || (i % 100), i, 2 * i, '' FROM n;";
  // rows is hosts times days of the range. 2007 to 2011 has 5 * 365 + 1 = 1826 days because of the
  // leap year 2008. The odd hosts add three names to the usual two: one of 46 characters, and
  // host-a and HOST-A, which must stay two hosts.
  const struct {
    const char* name;
    const char* start;
    const char* end;
    std::string setup;
    int rows;
  } cases[] = {
      {"a year", "20090101", "20091231", "", 2 * 365},
      {"five years", "20070101", "20111231", "", 2 * 1826},
      {"150 hosts", "20090501", "20090531", many, 152 * 31},
      {"odd hosts", "20090501", "20090531",
       "INSERT INTO bandwidthusage VALUES ('2009-05-09 01:00:00',"
       "'ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255x',1,1,''),"
       "('2009-05-09 02:00:00','host-a',2,2,''),('2009-05-09 03:00:00','HOST-A',3,3,'');",
       5 * 31},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM bandwidthusage;");
    mayReadings();
    exec(c.setup);
    // The test picks the range with the same date() comparison that the purge prints, so both end
    // days belong to it.
    const std::string inRange = std::string("date(log_datetime) BETWEEN date('") +
                                DateFilter(c.start).sqlText() + "') AND date('" +
                                DateFilter(c.end).sqlText() + "')";
    const std::string sums = "SELECT host, total(in_mb), total(out_mb) FROM bandwidthusage WHERE " +
                             inRange + " GROUP BY host ORDER BY host;";
    // Taken before the run: daily rows change how many rows a host has but must not change its
    // sums.
    const auto before = select(sums);
    const int outside = count("NOT " + inRange);
    std::string output;
    // The output has a line for each insert tried, thousands in the long ranges, so a failure
    // message shows just its beginning.
    EXPECT_EQ(summarise(c.start, c.end, &output), c.rows) << output.substr(0, 2000);
    EXPECT_EQ(select(sums), before);
    EXPECT_EQ(count("NOT " + inRange), outside);
    // Equal counts mean that the rows with a time of day other than midnight are those outside the
    // range; inside it, daily rows are left.
    EXPECT_EQ(count("time(log_datetime) <> '00:00:00'"),
              count("NOT " + inRange + " AND " + "time(log_datetime) <> '00:00:00'"));
    // One row per host and day of the range.
    EXPECT_EQ(value("SELECT COUNT(*) FROM (SELECT 1 FROM bandwidthusage WHERE " + inRange +
                    " GROUP BY host, date(log_datetime) HAVING COUNT(*) > 1);"),
              "0");
    EXPECT_NE(output.find("Total new rows added:   [" + std::to_string(c.rows) + "]\n"),
              std::string::npos);
  }
}

TEST_F(MaintenanceTest, SummariseRefusesWithoutChangingAnything) {
  struct Case {
    const char* name;
    const char* start;
    const char* end;
    const char* setup;
    const char* reason;
  };
  // The first four are stopped by the text of the dates, the next two by what the range holds. The
  // last gets as far as the inserts, after the old rows were deleted, and so depends on the
  // rollback.
  const Case cases[] = {
      {"31st of February", "20090201", "20090231", "", "two calendar days"},
      {"month 13", "20091201", "20091301", "", "two calendar days"},
      {"stray letter", "20090501", "2009053x", "", "two calendar days"},
      {"short text", "2009", "20090531", "", "two calendar days"},
      {"row without a host", "20090501", "20090531",
       "INSERT INTO bandwidthusage VALUES ('2009-05-09 01:00:00',NULL,1,1,'');",
       "a row of the range has no host"},
      {"row with an empty host", "20090501", "20090531",
       "INSERT INTO bandwidthusage VALUES ('2009-05-09 01:00:00','',1,1,'');",
       "a row of the range has no host"},
      {"failed re-insert", "20090501", "20090531",
       "CREATE TRIGGER refuse BEFORE INSERT ON bandwidthusage WHEN NEW.host='10.0.0.2' BEGIN "
       "SELECT RAISE(ABORT,'refused'); END;",
       "the old rows are kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The trigger has to go before mayReadings(), which itself inserts a row of 10.0.0.2.
    exec("DROP TRIGGER IF EXISTS refuse; DELETE FROM bandwidthusage;");
    mayReadings();
    exec(c.setup);
    // Taken after the setup, so that a row without a host counts among those that must stay.
    const std::string before = fingerprint();
    std::string output;
    EXPECT_EQ(summarise(c.start, c.end, &output), -1);
    EXPECT_EQ(fingerprint(), before);
    const auto refusal = linesStartingWith(output, {"Summarise stopped, nothing was changed: "});
    ASSERT_EQ(refusal.size(), 1u) << output;
    EXPECT_NE(refusal[0].find(c.reason), std::string::npos) << refusal[0];
    // The refusal is the last line.
    EXPECT_TRUE(output.ends_with(refusal[0] + "\n")) << output;
    // Bad dates and rows without a host are found before the delete, so its SQL is not printed.
    // The failed insert comes after it.
    if (std::string(c.reason) != "the old rows are kept") {
      EXPECT_EQ(output.find("Delete SQL"), std::string::npos);
    }
  }
}

// A failed statement costs the rest of its host's rows; the other hosts are still tried before
// the refusal, and everything rolls back.
TEST_F(MaintenanceTest, FailedRowStillLetsTheOtherHostsBeTriedBeforeTheRefusal) {
  mayReadings();
  exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON bandwidthusage WHEN NEW.host='10.0.0.1' AND "
      "NEW.log_datetime='2009-05-02 00:00:00' BEGIN SELECT RAISE(ABORT,'refused'); END;");
  std::string output;
  EXPECT_EQ(summarise("20090501", "20090531", &output), -1);
  EXPECT_EQ(linesStartingWith(output, {"Processing host", "SQL error"}),
            (std::vector<std::string>{"Processing host [10.0.0.1]", "SQL error: refused",
                                      "Processing host [10.0.0.2]"}));
  EXPECT_EQ(linesStartingWith(output, {"Trying to Insert"}).size(), 2u + 31u);
}

TEST_F(MaintenanceTest, SummariseOfAMissingTableStops) {
  // summarise() works on path_, so pointing it at an empty file gives a database without the
  // table.
  path_ = dir_ + "/new.db";
  std::ofstream{path_};
  std::string output;
  EXPECT_EQ(summarise("20090501", "20090531", &output), -1);
  EXPECT_NE(output.find("SQL error: no such table: bandwidthusage ("), std::string::npos);
  EXPECT_NE(output.find("could not be read"), std::string::npos);
}

TEST_F(MaintenanceTest, UnopenableFileEndsEachOperationAtItsFailureLine) {
  const std::string missingFolder = dir_ + "/no/such/folder.db";
  // Two ways for an open to fail: the path is a folder, or its parent folder does not exist.
  for (const std::string& file : {dir_, missingFolder}) {
    SCOPED_TRACE(file);
    const std::string failure = "Can't open database: ";
    {
      FdCapture out;
      const PurgeOutcome purge = deleteStatsFromSqlite(file.c_str(), 19700101, 20090101);
      // fileOpened sets this apart from a delete that failed on a file that did open.
      EXPECT_FALSE(purge.fileOpened);
      EXPECT_FALSE(purge.succeeded);
      const std::string text = out.text();
      EXPECT_TRUE(text.starts_with("Delete SQL [")) << text;
      // The purge prints its statement before it opens the file, so the failure is the second
      // line. The count of 2 below shows that no shrink was tried afterwards.
      EXPECT_EQ(text.substr(text.find('\n') + 1).rfind(failure, 0), 0u) << text;
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    }
    {
      FdCapture out;
      EXPECT_FALSE(vacuumDB(file.c_str()));
      const std::string text = out.text();
      EXPECT_EQ(text.rfind(failure, 0), 0u) << text;
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    }
    {
      FdCapture out;
      const SummariseOutcome summary = compressDataIntoDailyStats(
          DateRange{DateFilter("20090501"), DateFilter("20090531")}, file.c_str());
      EXPECT_FALSE(summary.committed);
      const std::string text = out.text();
      // The range is printed before the open, and nothing may follow the failure line: no refusal
      // text and no shrink.
      EXPECT_TRUE(text.starts_with("Using filter date-range [20090501] - [20090531]\n" + failure))
          << text;
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    }
  }
  // A failed open must not leave the missing folders behind.
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/no"));
}

std::vector<std::string> summaryText(DailySummary& summary) {
  std::vector<std::string> lines;
  // Goes host by host, then day by day, in the order in which the summary hands them out, so a
  // changed order fails the comparison too.
  for (std::size_t host = 0; host < summary.hostCount(); ++host) {
    for (const StoredRow& row : summary.rowsOf(host)) {
      lines.push_back(row.stamp + " " + row.host + " " + std::to_string(row.in) + " " +
                      std::to_string(row.out) + " " + row.mac);
    }
  }
  return lines;
}

TEST(DailySummaryTest, EveryHostGetsEveryDayWithItsOwnAmountsAndFirstAddress) {
  // 2009 is no leap year, so the range has three days: 28 February, 1 March and 2 March.
  DailySummary summary(20090228, 20090302);  // across the end of February
  for (const UsageRow& row : std::vector<UsageRow>{
           {"2009-03-01", "198.51.100.2", 5, 6, ""},
           {"2009-02-28", "198.51.100.1", 1, 2, ""},
           {"2009-03-01", "198.51.100.1", 3, 4, "02:00:00:00:00:01"},
           {"2009-03-02", "198.51.100.1", 7, 8, "02:00:00:00:00:02"},
       }) {
    EXPECT_TRUE(summary.add(row));
  }
  EXPECT_EQ(summaryText(summary),
            (std::vector<std::string>{"2009-02-28 00:00:00 198.51.100.2 0 0 ",
                                      "2009-03-01 00:00:00 198.51.100.2 5 6 ",
                                      "2009-03-02 00:00:00 198.51.100.2 0 0 ",
                                      "2009-02-28 00:00:00 198.51.100.1 1 2 02:00:00:00:00:01",
                                      "2009-03-01 00:00:00 198.51.100.1 3 4 02:00:00:00:00:01",
                                      "2009-03-02 00:00:00 198.51.100.1 7 8 02:00:00:00:00:01"}));
}

TEST(DailySummaryTest, RowOnNoDayOfTheRangeIsRefused) {
  DailySummary summary(20090501, 20090531);
  for (const char* day :
       {"2009-04-30", "2009-06-01", "2009-05-32", "2009-5-1", "", "2009-05-01x", "abcd-ef-gh"}) {
    EXPECT_FALSE(summary.add(UsageRow{day, "198.51.100.1", 1, 1, ""})) << day;
  }
  // A refused row must not leave its host behind, or the summary would hold 31 rows of zeros for
  // it.
  EXPECT_EQ(summary.hostCount(), 0u);
  EXPECT_TRUE(summary.add(UsageRow{"2009-05-31", "198.51.100.1", 1, 1, ""}));
  EXPECT_EQ(summaryText(summary).size(), 31u);

  // With its end before its start the range has no days, so even a date between the two is
  // refused.
  DailySummary backwards(20090531, 20090501);
  EXPECT_FALSE(backwards.add(UsageRow{"2009-05-10", "198.51.100.1", 1, 1, ""}));
  EXPECT_TRUE(summaryText(backwards).empty());
}

// Killed at any moment, a summarise leaves either every old row or every new one.
TEST_F(MaintenanceTest, SummariseKilledAtAnyMomentLeavesOldRowsOrNewRows) {
  // One transaction for all the inserts: without it SQLite would commit, and sync the file, once
  // per row.
  std::string sql = "BEGIN;";
  for (int host = 0; host < 40; ++host) {
    for (int day = 1; day <= 31; ++day) {
      // Twelve readings a day, which makes 40 hosts * 31 days * 12 = 14880 rows.
      for (int hour = 0; hour < 24; hour += 2) {
        char row[160];
        std::snprintf(row, sizeof row,
                      "INSERT INTO bandwidthusage VALUES ('2009-05-%02d %02d:00:00','10.0.0.%d',"
                      "%d,%d,'');",
                      day, hour, host, 1024 * (host + 1), 2048 * hour);
        sql += row;
      }
    }
  }
  exec(sql + "COMMIT;");
  const std::string original = dir_ + "/original.db";
  std::filesystem::copy_file(path_, original);
  const std::string oldState = "14880|" + value(
                                              "SELECT total(in_mb)||'|'||total(out_mb) FROM "
                                              "bandwidthusage;");
  // The new state has 40 * 31 = 1240 rows and the same two sums, so the row count alone separates
  // it from the old one.
  const std::string newState = "1240|" + oldState.substr(oldState.find('|') + 1);
  // The result is the child's exit status, 0 for a committed run.
  auto summarise = [&] {
    return compressDataIntoDailyStats(DateRange{DateFilter("20090501"), DateFilter("20090531")},
                                      path_.c_str())
                   .committed
               ? 0
               : 1;
  };

  const auto begun = std::chrono::steady_clock::now();
  // One run is left to finish, to show that it reaches the new state and to measure how long it
  // takes; the kill delays are drawn from that span.
  EXPECT_EQ(waitForChild(startChild(dir_ + "/whole.out", summarise)), 0);
  const auto whole = std::chrono::steady_clock::now() - begun;
  const auto state = [&] {
    return value("SELECT COUNT(*)||'|'||total(in_mb)||'|'||total(out_mb) FROM bandwidthusage;");
  };
  ASSERT_EQ(state(), newState);

  // The fixed seed repeats the same random sequence, but the delays still vary with the measured
  // span.
  std::mt19937 random(20090511);
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(whole).count();
  int sawOld = 0;
  int sawNew = 0;
  for (int round = 0; round < 12; ++round) {
    std::filesystem::copy_file(original, path_, std::filesystem::copy_options::overwrite_existing);
    // A journal left by the killed run belongs to the file just replaced. SQLite would roll it
    // back into the fresh copy on the next open.
    std::filesystem::remove(path_ + "-journal");
    const auto delay = std::uniform_int_distribution<std::int64_t>(0, span)(random);
    const pid_t child = startChild(dir_ + "/killed.out", summarise);
    std::this_thread::sleep_for(std::chrono::microseconds(delay));
    // The child may have ended by itself already; its process id stays taken until waitForChild()
    // collects it, so the signal cannot reach another process.
    kill(child, SIGKILL);
    waitForChild(child);
    // This is the first read after the kill. If the child died in the middle of its transaction,
    // SQLite finds the journal here and restores the old rows before it answers.
    const std::string now = state();
    SCOPED_TRACE("killed after " + std::to_string(delay) + " us");
    EXPECT_TRUE(now == oldState || now == newState) << now;
    // The two counts are printed and not checked, since how many kills land before the commit
    // depends on the machine's timing.
    sawOld += now == oldState;
    sawNew += now == newState;
    EXPECT_EQ(value("PRAGMA integrity_check;"), "ok");
  }
  std::printf("summarise of %lld us killed: %d times before its commit, %d after\n",
              static_cast<long long>(span), sawOld, sawNew);
}

}  // namespace
