#include "database/lifetime_totals.h"

#include <gtest/gtest.h>

#include "database/bandwidth_writer.h"
#include "database/database_fixture.h"
#include "database/maintenance.h"
#include "database/schema.h"
#include "platform/clock.h"
#include "support/capture.h"

namespace {

constexpr std::time_t kNow = 1241000000;  // 2009-04-29 10:13:20 UTC

class LifetimeTotalsTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    pinClockForTesting(kNow);
  }
  void TearDown() override {
    pinClockForTesting(std::nullopt);
    DatabaseTest::TearDown();
  }

  // Rows written as the commands write them: a reading's or a daily reading's in one committed
  // transaction, an import's through importRows.
  void write(const std::vector<StoredRow>& rows, RowMode mode) {
    FdCapture out;
    if (mode == RowMode::kImport) {
      ASSERT_TRUE(importRows(path_.c_str(), rows));
      return;
    }
    Database db = openDatabase();
    Transaction transaction(db);
    ASSERT_TRUE(transaction.begin(nullptr));
    const WriteOutcome outcome = writeRows(db, rows, mode);
    ASSERT_FALSE(outcome.transactionLost);
    ASSERT_TRUE(transaction.commit(nullptr));
  }

  std::vector<std::string> totals() const {
    return select("SELECT host,direction,bytes FROM lifetimetotals ORDER BY host,direction;");
  }
  // What the rows hold, in the shape of totals().
  std::vector<std::string> rowSums() const {
    return select(
        "SELECT host,'in',total(in_mb) FROM bandwidthusage GROUP BY host UNION ALL "
        "SELECT host,'out',total(out_mb) FROM bandwidthusage GROUP BY host ORDER BY 1,2;");
  }
};

// Every way a row is written, one after another on one file: the totals must hold exactly
// what the rows received, including nothing for an import of days already stored.
TEST_F(LifetimeTotalsTest, EveryWriteAddsExactlyWhatItsRowsReceive) {
  constexpr Bytes kMB = 1048576;
  struct Step {
    const char* what;
    const char* stamp;
    RowMode mode;
    Bytes in;  // of 10.0.0.1, whose out is 2000 in a reading and kMB / 4 in an import
  };
  const Step steps[] = {
      {"reading row", "2009-05-11 10:15:00", RowMode::kReading, 1000},
      {"another reading row", "2009-05-11 10:16:00", RowMode::kReading, 1000},
      {"daily row made", "2009-05-12 10:15:00", RowMode::kLiveDaily, 1000},
      {"daily row added to", "2009-05-12 10:16:00", RowMode::kLiveDaily, 1000},
      {"import of a new day", "2009-05-13 00:00:00", RowMode::kImport, 3 * kMB / 2},
      {"import of a day already stored", "2009-05-13 00:00:00", RowMode::kImport, 3 * kMB / 2},
      // The archive holds more traffic now: the day is raised, by the difference.
      {"import raising a day imported while incomplete", "2009-05-13 00:00:00", RowMode::kImport,
       2 * kMB},
  };
  for (const Step& step : steps) {
    const Bytes out = step.mode == RowMode::kImport ? kMB / 4 : 2000;
    write({{step.stamp, "10.0.0.1", "", step.in, out}, {step.stamp, "10.0.0.2", "", 0, 0}},
          step.mode);
    EXPECT_EQ(totals(), rowSums()) << step.what;
  }
  EXPECT_EQ(totals(), (std::vector<std::string>{"10.0.0.1|in|2101152.0", "10.0.0.1|out|270144.0",
                                                "10.0.0.2|in|0.0", "10.0.0.2|out|0.0"}));
  EXPECT_EQ(value("SELECT DISTINCT last_reading FROM lifetimetotals;"), std::to_string(kNow));
}

TEST_F(LifetimeTotalsTest, PurgeAndSummariseLeaveTheTotalsAlone) {
  for (const char* stamp : {"2009-05-10 08:00:00", "2009-05-11 08:00:00", "2009-05-11 09:00:00"}) {
    write({{stamp, "10.0.0.1", "", 1000, 2000}}, RowMode::kReading);
  }
  const auto before = totals();
  FdCapture out;
  compressDataIntoDailyStats(DateRange{DateFilter("20090511"), DateFilter("20090511")},
                             path_.c_str());
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(totals(), before);
  deleteStatsFromSqlite(path_.c_str(), 19700101, 20090510);
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(totals(), before);
  EXPECT_EQ(before, (std::vector<std::string>{"10.0.0.1|in|3000.0", "10.0.0.1|out|6000.0"}));
}

// A row must never be committed without its share of the totals: a total that cannot be
// written takes the whole write back, for a reading and for an import alike.
TEST_F(LifetimeTotalsTest, TotalThatCannotBeWrittenTakesTheWholeWriteBack) {
  exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON lifetimetotals WHEN NEW.host='10.0.0.2' "
      "BEGIN SELECT RAISE(ABORT,'refused here'); END;");
  const auto rows = [](const char* stamp) {
    return std::vector<StoredRow>{{stamp, "10.0.0.1", "", 1, 1}, {stamp, "10.0.0.2", "", 2, 2}};
  };
  {
    FdCapture out;
    Database db = openDatabase();
    Transaction transaction(db);
    ASSERT_TRUE(transaction.begin(nullptr));
    const WriteOutcome outcome = writeRows(db, rows("2009-05-11 10:15:00"), RowMode::kReading);
    EXPECT_TRUE(outcome.transactionLost);
    EXPECT_EQ(outcome.rows, 0);
    EXPECT_FALSE(db.inTransaction());
    EXPECT_NE(out.text().find("SQL error: refused here\n"), std::string::npos);
  }
  {
    FdCapture out;
    EXPECT_EQ(importRows(path_.c_str(), rows("2009-05-11 00:00:00")), std::nullopt);
  }
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(totals(), std::vector<std::string>{});
}

class TotalsStartTest : public LifetimeTotalsTest {
 protected:
  // A file as an older vellumtap left it: the tables without the totals.
  void SetUp() override {
    LifetimeTotalsTest::SetUp();
    exec("DROP TABLE lifetimetotals;");
    insertRow("2009-05-10 08:00:00", "10.0.0.1", 100, 200);
    insertRow("2009-05-11 23:59:00", "10.0.0.1", 1000, 2000);
    insertRow("2009-05-11 12:00:00", "10.0.0.2", 5, 0);
    exec("INSERT INTO bandwidthusage VALUES ('2009-05-11 12:00:00',NULL,7,7,'');");
  }
  bool ensure() {
    Database db = openDatabase();
    return ensureSchema(db, nullptr);
  }
};

TEST_F(TotalsStartTest, MadeOnAFileWithRowsTheyStartFromTheirSums) {
  ScopedTimeZone zone("UTC");
  ASSERT_TRUE(ensure());
  EXPECT_EQ(
      select("SELECT host,direction,bytes,last_reading FROM lifetimetotals "
             "ORDER BY host,direction;"),
      (std::vector<std::string>{"10.0.0.1|in|1100.0|1242086340", "10.0.0.1|out|2200.0|1242086340",
                                "10.0.0.2|in|5.0|1242043200", "10.0.0.2|out|0.0|1242043200"}));
  // Started once: rows written behind the program's back are not counted again.
  insertRow("2009-05-12 08:00:00", "10.0.0.1", 1, 1);
  ASSERT_TRUE(ensure());
  EXPECT_EQ(value("SELECT bytes FROM lifetimetotals WHERE host='10.0.0.1' AND direction='in';"),
            "1100.0");
}

// The table made by hand from the schema file is empty beside the old rows: the program
// starts it as if it had made it.
TEST_F(TotalsStartTest, EmptyTableBesideRowsStartsToo) {
  exec(schemaText());
  EXPECT_EQ(totals(), std::vector<std::string>{});
  ASSERT_TRUE(ensure());
  EXPECT_EQ(totals(), (std::vector<std::string>{"10.0.0.1|in|1100.0", "10.0.0.1|out|2200.0",
                                                "10.0.0.2|in|5.0", "10.0.0.2|out|0.0"}));
}

// A purge that came before any reading would otherwise delete rows that no total ever counted.
TEST_F(TotalsStartTest, PurgeOfAnOlderFileStartsTheTotalsFirst) {
  {
    FdCapture out;
    EXPECT_EQ(deleteStatsFromSqlite(path_.c_str(), 19700101, 20090510).rowsDeleted, 1);
  }
  EXPECT_EQ(totals(), (std::vector<std::string>{"10.0.0.1|in|1100.0", "10.0.0.1|out|2200.0",
                                                "10.0.0.2|in|5.0", "10.0.0.2|out|0.0"}));
}

// Read-only readers (the metrics) see the sums the totals will start from, and change nothing.
TEST_F(TotalsStartTest, ReadersSeeTheStartingSumsWithoutMakingTheTable) {
  ScopedTimeZone zone("UTC");
  Database db = openDatabase(OpenMode::kExistingForReading);
  std::string error;
  const auto view = readLifetimeTotals(db, &error);
  ASSERT_TRUE(view) << error;
  ASSERT_EQ(view->hosts.size(), 2u);
  EXPECT_EQ(view->hosts[0].host, "10.0.0.1");
  EXPECT_EQ(view->hosts[0].in, 1100);
  EXPECT_EQ(view->hosts[0].out, 2200);
  EXPECT_EQ(view->hosts[1].in, 5);
  EXPECT_EQ(view->lastReading, 1242086340);
  EXPECT_EQ(value("SELECT COUNT(*) FROM sqlite_master WHERE name='lifetimetotals';"), "0");
}

TEST_F(LifetimeTotalsTest, NewFileHasNothingToStartFrom) {
  Database db = openDatabase();
  EXPECT_TRUE(lifetimeTotalsStarted(db));
  std::string error;
  const auto view = readLifetimeTotals(db, &error);
  ASSERT_TRUE(view) << error;
  EXPECT_TRUE(view->hosts.empty());
  EXPECT_FALSE(view->lastReading);
}

}  // namespace
