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

  // One reading (stamp) or, without a stamp, an import of start_date..end_date, committed as
  // the commands commit it.
  void write(const char* stamp, int daily) {
    FdCapture out;
    if (stamp == nullptr) {
      importLogfileDataIntoSqlite(path_.c_str(), *table_, *init_);
      return;
    }
    Database db = Database::openOrExit(path_.c_str());
    Transaction transaction(db);
    ASSERT_TRUE(transaction.begin(nullptr));
    const WriteOutcome outcome = writeUsageRows(stamp, db, *table_, *init_, daily);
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
  chBytesMeasurementUnitType = 'B';
  start_date = end_date = 20090511;
  addHost(*table_, "10.0.0.1", {{1000, 2000}});
  addHost(*table_, "10.0.0.2", {{0, 0}});
  struct Step {
    const char* what;
    const char* stamp;
    int daily;
  };
  const Step steps[] = {
      {"reading row", "2009-05-11 10:15:00", 0},
      {"another reading row", "2009-05-11 10:16:00", 0},
      {"daily row made", "2009-05-12 10:15:00", 1},
      {"daily row added to", "2009-05-12 10:16:00", 1},
      {"import of a new day", nullptr, 0},
      {"import of a day already stored", nullptr, 0},
      {"import raising a day imported while incomplete", nullptr, 0},
  };
  int imports = 0;
  for (const Step& step : steps) {
    if (step.stamp == nullptr) {
      chBytesMeasurementUnitType = 'M';  // the listings' unit: stored as bytes
      start_date = end_date = 20090513;
      // The third import finds more traffic in the archive: the day is raised, by the difference.
      (*table_)[0].bytes_in[0] = ++imports == 3 ? 2.0 : 1.5;
      (*table_)[0].bytes_out[0] = 0.25;
    }
    write(step.stamp, step.daily);
    EXPECT_EQ(totals(), rowSums()) << step.what;
  }
  EXPECT_EQ(totals(), (std::vector<std::string>{"10.0.0.1|in|2101152.0", "10.0.0.1|out|270144.0",
                                                "10.0.0.2|in|0.0", "10.0.0.2|out|0.0"}));
  EXPECT_EQ(value("SELECT DISTINCT last_reading FROM lifetimetotals;"), std::to_string(kNow));
}

TEST_F(LifetimeTotalsTest, PurgeAndSummariseLeaveTheTotalsAlone) {
  chBytesMeasurementUnitType = 'B';
  addHost(*table_, "10.0.0.1", {{1000, 2000}});
  for (const char* stamp : {"2009-05-10 08:00:00", "2009-05-11 08:00:00", "2009-05-11 09:00:00"}) {
    write(stamp, 0);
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
  chBytesMeasurementUnitType = 'B';
  start_date = end_date = 20090511;
  addHost(*table_, "10.0.0.1", {{1, 1}});
  addHost(*table_, "10.0.0.2", {{2, 2}});
  {
    FdCapture out;
    Database db = Database::openOrExit(path_.c_str());
    Transaction transaction(db);
    ASSERT_TRUE(transaction.begin(nullptr));
    const WriteOutcome outcome = writeUsageRows("2009-05-11 10:15:00", db, *table_, *init_, 0);
    EXPECT_TRUE(outcome.transactionLost);
    EXPECT_EQ(outcome.rows, 0);
    EXPECT_FALSE(db.inTransaction());
    EXPECT_NE(out.text().find("SQL error: refused here\n"), std::string::npos);
  }
  std::string output;
  EXPECT_EQ(exitStatusOf([&] {
              FdCapture out;
              importLogfileDataIntoSqlite(path_.c_str(), *table_, *init_);
            }),
            1);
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
    Database db = Database::openOrExit(path_.c_str());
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
  Database db = Database::openOrExit(path_.c_str(), OpenMode::kExistingForReading);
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
  Database db = Database::openOrExit(path_.c_str());
  EXPECT_TRUE(lifetimeTotalsStarted(db));
  std::string error;
  const auto view = readLifetimeTotals(db, &error);
  ASSERT_TRUE(view) << error;
  EXPECT_TRUE(view->hosts.empty());
  EXPECT_FALSE(view->lastReading);
}

}  // namespace
