/*
 * Runs the importer and the live insert against a SQLite file and compares the rows they store,
 * the counts they return and the text they print. A test sets the global start_date and end_date,
 * which decide how many days are written, fills table_ through addHost, and only then calls
 * import() or live(). Some tests also put counters to subtract into init_, or set the global
 * measurement unit. Results are read back with SQL through select, value and count, so the stored
 * data is checked apart from the reported figures.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "database/bandwidth_writer.h"
#include "database/database_fixture.h"
#include "database/schema.h"
#include "support/capture.h"

namespace {

// The helpers hand back counts and output instead of checking them, so each test can state what it
// expects of the same call. Both the import and the live path work on the file at path_, with
// table_ as the readings and init_ as the companion counters.
class WriterTest : public DatabaseTest {
 protected:
  // Import mode over start..end with whatever the tables hold; returns rows and output.
  std::pair<int, std::string> import() {
    // The capture has to exist before the call, or the lines printed by the import would miss it.
    FdCapture out;
    const int rows = importLogfileDataIntoSqlite(path_.c_str(), *table_, *init_);
    return {rows, out.text()};
  }
  // Stores one reading stamped with the given time. With daily 0 each call adds new rows; with
  // daily 1 a host has one row per day that later readings are added to. Unlike the import, which
  // takes a path, this insert takes an already open database.
  int live(const char* stamp, int daily, std::string* output = nullptr) {
    FdCapture out;
    Database db = Database::openOrExit(path_.c_str());
    const int rows = insertStatsIntoSqlite(stamp, db, *table_, *init_, daily);
    if (output != nullptr) {
      *output = out.text();
    }
    return rows;
  }
  // An import that must end the run: its exit status, with what it printed left in output.
  int importEndingTheRun(std::string& output) {
    // The import leaves by an exception here, which exitStatusOf turns into a status. The capture
    // lives inside the lambda and is gone once the exception leaves it, so the text is copied out
    // first and the exception then thrown on. If the import returned normally, output would stay
    // as it was.
    return exitStatusOf([&] {
      FdCapture out;
      try {
        importLogfileDataIntoSqlite(path_.c_str(), *table_, *init_);
      } catch (...) {
        output = out.text();
        throw;
      }
    });
  }
};

// Two hosts over three days give 2 * 3 = 6 rows. The figures go in as megabytes and are stored as
// bytes although the columns are called in_mb and out_mb: 1.5 * 1048576 = 1572864.
TEST_F(WriterTest, ImportWritesOneMidnightRowPerHostAndDayInBytes) {
  start_date = 20090511;
  end_date = 20090513;
  addHost(*table_, "10.0.0.1", {{1.5, 0.25}, {0, 0}, {2, 3}});
  // Only the first day is filled; the 12th and 13th must still get rows, holding zeros.
  addHost(*table_, "10.0.0.2", {{0, 1}});
  const auto [rows, output] = import();
  EXPECT_EQ(rows, 6);
  EXPECT_NE(output.find("*NOTE: Total rows inserted = 6\n"), std::string::npos);
  EXPECT_EQ(select("SELECT log_datetime,host,printf('%f',in_mb),printf('%f',out_mb),mac "
                   "FROM bandwidthusage ORDER BY host,log_datetime;"),
            (std::vector<std::string>{
                "2009-05-11 00:00:00|10.0.0.1|1572864.000000|262144.000000|",
                "2009-05-12 00:00:00|10.0.0.1|0.000000|0.000000|",
                "2009-05-13 00:00:00|10.0.0.1|2097152.000000|3145728.000000|",
                "2009-05-11 00:00:00|10.0.0.2|0.000000|1048576.000000|",
                "2009-05-12 00:00:00|10.0.0.2|0.000000|0.000000|",
                "2009-05-13 00:00:00|10.0.0.2|0.000000|0.000000|",
            }));
}

// The count of 3 is made up of the 11th and 12th, which are raised, and the 15th, which is
// inserted. The 13th and 14th keep their rows even though the archive has far larger figures for
// them.
TEST_F(WriterTest, SecondImportRaisesOnlyDaysWhoseOnlyRowIsAnEarlierImport) {
  start_date = 20090511;
  end_date = 20090515;
  // 11th: an earlier import. 12th: the same, already larger inbound. 13th: a live daily row.
  // 14th: two rows. 15th: nothing yet.
  insertRow("2009-05-11 00:00:00", "10.0.0.1", 1048576, 1048576);
  // Inbound stays at 9 because the archive only has 6, while outbound rises from 0 to 6. Taking
  // the larger row as a whole would get one of the two wrong.
  insertRow("2009-05-12 00:00:00", "10.0.0.1", 9 * 1048576.0, 0);
  // The time other than midnight marks this row as a live one. One byte shows up below as
  // 1/1048576, about 9.54e-07.
  insertRow("2009-05-13 08:30:00", "10.0.0.1", 1, 1);
  // A midnight row does not count as an earlier import once a second row exists for that day, so
  // both stay at one byte.
  insertRow("2009-05-14 00:00:00", "10.0.0.1", 1, 1);
  insertRow("2009-05-14 09:00:00", "10.0.0.1", 1, 1);
  addHost(*table_, "10.0.0.1", {{5, 5}, {6, 6}, {7, 7}, {8, 8}, {2, 2}});
  const auto [rows, output] = import();
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(select("SELECT log_datetime,in_mb/1048576,out_mb/1048576 FROM bandwidthusage "
                   "ORDER BY log_datetime;"),
            (std::vector<std::string>{
                "2009-05-11 00:00:00|5.0|5.0",
                "2009-05-12 00:00:00|9.0|6.0",  // raised, never lowered, each direction alone
                "2009-05-13 08:30:00|9.5367431640625e-07|9.5367431640625e-07",
                "2009-05-14 00:00:00|9.5367431640625e-07|9.5367431640625e-07",
                "2009-05-14 09:00:00|9.5367431640625e-07|9.5367431640625e-07",
                "2009-05-15 00:00:00|2.0|2.0",
            }));
  EXPECT_NE(
      output.find("Trying to Update SQL [UPDATE bandwidthusage SET in_mb=max(in_mb,5242880.0)"),
      std::string::npos)
      << output;
  // The same archive again changes nothing and counts nothing.
  EXPECT_EQ(import().first, 0);
  // 5 + 9 + 2 MB, plus the three one-byte rows of the 13th and 14th: 3/1048576 is about
  // 0.00000286.
  EXPECT_EQ(value("SELECT sum(in_mb)/1048576 FROM bandwidthusage;"), "16.0000028610229");
}

// The whole output is compared, so an extra, missing or reordered line fails too. The NOT EXISTS
// part of the statement is what keeps an import from adding a second row for a host on a day that
// already has one.
TEST_F(WriterTest, EchoLineShowsEveryValueInPlace) {
  start_date = end_date = 20090511;
  addHost(*table_, "10.0.0.1", {{1.5, 0}});
  EXPECT_EQ(import().second,
            "Processing host [10.0.0.1]\n"
            "Trying to Insert SQL [INSERT INTO bandwidthusage (log_datetime,host,in_mb,out_mb,mac) "
            "SELECT '2009-05-11 00:00:00','10.0.0.1',1572864.0,0.0,'' WHERE NOT EXISTS (SELECT 1 "
            "FROM bandwidthusage WHERE host='10.0.0.1' AND "
            "date(log_datetime)=date('2009-05-11 00:00:00'));]\n"
            "*NOTE: Total rows inserted = 1\n");
}

// A host text comes from a listing: it is bound, never spliced, and its echo still pastes
// into sqlite3 as the very statement that ran.
TEST_F(WriterTest, HostileHostIsBoundAndItsEchoPastesBack) {
  // The quote and bracket would close the value list if this text were pasted into the SQL, and
  // the rest would then run as a statement of its own.
  const std::string hostile = "1');DROP TABLE x;--";
  ASSERT_LT(hostile.size(), 20u);
  start_date = end_date = 20090511;
  addHost(*table_, hostile, {{1, 2}});
  // Gives the DROP in the host text a real table to hit, so its survival below proves that the
  // text was never run.
  exec("CREATE TABLE x (a);");
  const std::string output = import().second;
  EXPECT_EQ(select("SELECT host FROM bandwidthusage;"), std::vector<std::string>{hostile});
  EXPECT_EQ(value("SELECT COUNT(*) FROM sqlite_master WHERE name='x';"), "1");

  const std::string prefix = "Trying to Insert SQL [";
  const auto from = output.find(prefix) + prefix.size();
  // The search for the closing bracket starts at from, because the "Processing host [...]" line
  // printed earlier ends in the same two characters.
  const std::string echoed = output.substr(from, output.find("]\n", from) - from);
  // The echoed statement inserts only where the host has no row for that day, so with the first
  // row still there it would do nothing.
  exec("DELETE FROM bandwidthusage;");
  exec(echoed);
  EXPECT_EQ(select("SELECT host,in_mb,out_mb FROM bandwidthusage;"),
            std::vector<std::string>{hostile + "|1048576.0|2097152.0"});
}

// With daily 0 nothing is merged: two calls with the same stamp and two hosts leave four rows, and
// the host without traffic gets its zero rows as well.
TEST_F(WriterTest, ReadingRowsAreAddedBesideEarlierRows) {
  start_date = end_date = 20090511;
  // In this unit the figures are stored unscaled, so 1000 stays 1000.0.
  chBytesMeasurementUnitType = 'B';
  addHost(*table_, "10.0.0.1", {{1000, 2000}});
  addHost(*table_, "10.0.0.2", {{0, 0}});
  EXPECT_EQ(live("2009-05-11 10:15:00", 0), 2);
  EXPECT_EQ(live("2009-05-11 10:15:00", 0), 2);
  EXPECT_EQ(
      select("SELECT log_datetime,host,in_mb,out_mb FROM bandwidthusage ORDER BY rowid;"),
      (std::vector<std::string>{
          "2009-05-11 10:15:00|10.0.0.1|1000.0|2000.0", "2009-05-11 10:15:00|10.0.0.2|0.0|0.0",
          "2009-05-11 10:15:00|10.0.0.1|1000.0|2000.0", "2009-05-11 10:15:00|10.0.0.2|0.0|0.0"}));
}

// The first reading finds no row for the day and inserts one. The second adds to it, giving 100 +
// 100 and 10 + 10, and the row keeps the time of the first reading.
TEST_F(WriterTest, LiveDailyRowIsInsertedOnceThenAddedTo) {
  start_date = end_date = 20090511;
  chBytesMeasurementUnitType = 'B';
  addHost(*table_, "10.0.0.1", {{100, 10}});
  std::string output;
  EXPECT_EQ(live("2009-05-11 10:15:00", 1, &output), 1);
  EXPECT_EQ(output.find("Trying to Update SQL"), std::string::npos);
  // Only the date part of the stamps is compared, so a reading in the last second of the day still
  // belongs to the morning's row.
  EXPECT_EQ(live("2009-05-11 23:59:59", 1, &output), 1);
  EXPECT_NE(output.find("Trying to Update SQL [UPDATE bandwidthusage SET in_mb=in_mb+100.0,"
                        "out_mb=out_mb+10.0 WHERE rowid=(SELECT rowid FROM bandwidthusage WHERE "
                        "host='10.0.0.1' AND date(log_datetime)=date('2009-05-11 23:59:59') ORDER "
                        "BY log_datetime DESC, rowid DESC LIMIT 1);]\n"),
            std::string::npos)
      << output;
  EXPECT_EQ(select("SELECT log_datetime,in_mb,out_mb FROM bandwidthusage;"),
            std::vector<std::string>{"2009-05-11 10:15:00|200.0|20.0"});
  // The next day gets a row of its own.
  start_date = end_date = 20090512;
  // Two seconds after the previous stamp, but on another date, so this reading is inserted and the
  // count becomes 2.
  EXPECT_EQ(live("2009-05-12 00:00:01", 1), 1);
  EXPECT_EQ(count(), 2);
}

TEST_F(WriterTest, ReadingRowsCarryTheHostsHardwareAddress) {
  start_date = end_date = 20090511;
  chBytesMeasurementUnitType = 'B';
  // addHost returns the entry it has just filled, so the address can be written straight into the
  // table. The second host gets none and is stored with an empty mac.
  copyText(addHost(*table_, "2001:db8::10", {{100, 10}}).mac, "02:00:00:00:00:01");
  addHost(*table_, "198.51.100.11", {{5, 5}});
  std::string output;
  EXPECT_EQ(live("2009-05-11 10:15:00", 0, &output), 2);
  EXPECT_NE(output.find("VALUES ('2009-05-11 10:15:00','2001:db8::10',100.0,10.0,"
                        "'02:00:00:00:00:01');]"),
            std::string::npos)
      << output;
  // A new day is needed to make the daily call insert: on a day that already has rows it would
  // update, and the update sets the two counters only.
  start_date = end_date = 20090512;
  EXPECT_EQ(live("2009-05-12 10:16:00", 1), 2);  // a daily row is inserted with it too
  EXPECT_EQ(select("SELECT host,mac FROM bandwidthusage ORDER BY rowid;"),
            (std::vector<std::string>{"2001:db8::10|02:00:00:00:00:01", "198.51.100.11|",
                                      "2001:db8::10|02:00:00:00:00:01", "198.51.100.11|"}));
}

// Newest means the latest log_datetime, with the higher rowid deciding a tie. Two rows share
// 09:00, so the one inserted last takes the reading and goes from 3 to 8, while the others keep
// their values.
TEST_F(WriterTest, LiveDailyReadingAddsToTheNewestRowOfTheDayOnly) {
  // Reading rows stored before a switch to daily rows: the reading is added once.
  insertRow("2009-05-11 09:00:00", "10.0.0.1", 2, 2);
  // Inserted after a 09:00 row but older by its stamp, so going by rowid alone would rank it above
  // that row.
  insertRow("2009-05-11 08:00:00", "10.0.0.1", 1, 1);
  insertRow("2009-05-11 09:00:00", "10.0.0.1", 3, 3);
  // This host's text begins with the other one's, so a prefix match would pick this row, the last
  // one inserted. It must stay at 7.
  insertRow("2009-05-11 09:00:00", "10.0.0.10", 7, 7);
  start_date = end_date = 20090511;
  chBytesMeasurementUnitType = 'B';
  addHost(*table_, "10.0.0.1", {{5, 0}});
  EXPECT_EQ(live("2009-05-11 12:00:00", 1), 1);
  EXPECT_EQ(
      select("SELECT host,in_mb FROM bandwidthusage ORDER BY rowid;"),
      (std::vector<std::string>{"10.0.0.1|2.0", "10.0.0.1|1.0", "10.0.0.1|8.0", "10.0.0.10|7.0"}));
}

// The counters in init_ are taken off the first day, each direction by itself and only where the
// companion is not larger. For the first case that is 10 - 4 = 6 and 10 - 3 = 7; in the second,
// outbound 2 is smaller than 3 and stays 2.
TEST_F(WriterTest, CompanionCountersAreSubtractedOnDayZeroOnly) {
  struct Case {
    double in, out, companionIn, companionOut;
    const char* companionHost;
    const char* stored;  // day 0 in|out in MB, then day 1
  };
  const Case cases[] = {
      {10, 10, 4, 3, "host-A", "6.0|7.0;10.0|10.0"},    // letter case aside
      {10, 2, 4, 3, "HOST-a", "6.0|2.0;10.0|10.0"},     // smaller: that direction unchanged
      {10, 10, 4, 3, "HOST-b", "10.0|10.0;10.0|10.0"},  // another host
      {10, 10, 10, 10, "HOST-a", "0.0|0.0;10.0|10.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // Rows and both lists must be cleared for each case. An import only ever raises an earlier
    // import's row, so the 7 stored outbound by the first case would hide the 2 expected from the
    // second.
    exec("DELETE FROM bandwidthusage;");
    resetList(*table_, MAX_CLIENTCOUNT);
    resetList(*init_, MAX_CLIENTCOUNT);
    start_date = 20090511;
    end_date = 20090512;
    chBytesMeasurementUnitType = 'B';
    addHost(*table_, "HOST-a", {{c.in, c.out}, {10, 10}});
    // The companion has a second day too, and day 1 staying at 10|10 shows that it is ignored.
    addHost(*init_, c.companionHost, {{c.companionIn, c.companionOut}, {1, 1}});
    import();
    const auto stored = select("SELECT in_mb,out_mb FROM bandwidthusage ORDER BY log_datetime;");
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0] + ";" + stored[1], c.stored);
  }
}

// Both ends of the range count, so 1 to 5 May is five days. A range that ends two days before it
// starts writes nothing.
TEST_F(WriterTest, DayRangeDecidesHowManyDaysAreWritten) {
  struct Case {
    DateValue start, end;
    int rows;
  };
  const Case cases[] = {
      {20090511, 20090511, 1},  {20090501, 20090505, 5},
      {20090101, 20091231, 91},  // the first MAX_RANGE days only
      {20090511, 20090510, 1},   // one day back counts as one day
      {20090511, 20090509, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.end);
    exec("DELETE FROM bandwidthusage;");
    start_date = c.start;
    end_date = c.end;
    resetList(*table_, MAX_CLIENTCOUNT);
    // A host without any figures still gets one row for each day in the range.
    addHost(*table_, "10.0.0.1");
    EXPECT_EQ(import().first, c.rows);
    EXPECT_EQ(count(), c.rows);
  }
  exec("DELETE FROM bandwidthusage;");
  start_date = 20090101;
  end_date = 20091231;
  import();
  // Day 91 counted from 1 January: January, February and March have 31 + 28 + 31 = 90 days in
  // 2009, which makes the last one 1 April.
  EXPECT_EQ(value("SELECT max(log_datetime) FROM bandwidthusage;"), "2009-04-01 00:00:00");
}

// The range covers one day, but without hosts there is no "Processing host" line, and the total is
// still printed.
TEST_F(WriterTest, EmptyTableWritesNothing) {
  start_date = end_date = 20090511;
  const auto [rows, output] = import();
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(output, "*NOTE: Total rows inserted = 0\n");
}

// ABORT undoes just the refused statement and leaves the transaction open, so the import can go
// on. The second host keeps its row for the 11th, fails on the 12th and is not tried for the 13th,
// which gives 3 + 1 + 3 = 7.
TEST_F(WriterTest, FailedStatementCostsTheRestOfThatHostOnly) {
  exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON bandwidthusage WHEN NEW.host='10.0.0.2' AND "
      "NEW.log_datetime LIKE '2009-05-12%' BEGIN SELECT RAISE(ABORT,'refused'); END;");
  start_date = 20090511;
  end_date = 20090513;
  for (const char* host : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) {
    addHost(*table_, host);
  }
  const auto [rows, output] = import();
  EXPECT_EQ(rows, 7);
  EXPECT_NE(output.find("SQL error: refused\n"), std::string::npos);
  EXPECT_EQ(select("SELECT host,COUNT(*) FROM bandwidthusage GROUP BY host;"),
            (std::vector<std::string>{"10.0.0.1|3", "10.0.0.2|1", "10.0.0.3|3"}));
}

// ROLLBACK in a trigger throws away the whole transaction, including the row already inserted for
// the first host, so the total has to be 0 and not 1.
TEST_F(WriterTest, ErrorThatEndsTheTransactionWritesNothingAndEndsWithStatus1) {
  exec(
      "CREATE TRIGGER lose BEFORE INSERT ON bandwidthusage WHEN NEW.host='10.0.0.2' "
      "BEGIN SELECT RAISE(ROLLBACK,'rolled back'); END;");
  start_date = end_date = 20090511;
  for (const char* host : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) {
    addHost(*table_, host);
  }
  std::string output;
  const int status = importEndingTheRun(output);
  EXPECT_EQ(status, 1);
  EXPECT_NE(output.find("SQL error: rolled back\n*NOTE: Total rows inserted = 0\n"),
            std::string::npos);
  // The run must stop at the second host. With the transaction gone, SQLite would commit each
  // further insert by itself and leave half an import behind.
  EXPECT_EQ(output.find("Processing host [10.0.0.3]"), std::string::npos);
  EXPECT_EQ(count(), 0);
}

// A reader that holds its read lock past the busy timeout makes the commit fail.
TEST_F(WriterTest, CommitThatFailsWritesNothingAndEndsWithStatus1) {
  start_date = end_date = 20090511;
  addHost(*table_, "10.0.0.1");
  {
    // The file's tables brought up to date first, so that it is the import's commit that waits.
    Database db = Database::openOrExit(path_.c_str());
    std::string error;
    ASSERT_TRUE(ensureSchema(db, &error)) << error;
  }
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &reader), SQLITE_OK);
  // A plain BEGIN takes no lock in SQLite; the SELECT does, and the open transaction then holds it
  // until the COMMIT below. The import can still prepare its rows, but cannot write them to the
  // file while this lock stands.
  ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT COUNT(*) FROM bandwidthusage;", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  std::string output;
  const int status = importEndingTheRun(output);
  // Released only after the import has given up, since the lock must outlast its wait.
  sqlite3_exec(reader, "COMMIT;", nullptr, nullptr, nullptr);
  sqlite3_close(reader);
  EXPECT_EQ(status, 1);
  EXPECT_NE(output.find("SQL error: database is locked\n*NOTE: Total rows inserted = 0\n"),
            std::string::npos)
      << output;
  EXPECT_EQ(count(), 0);
}

// A mistyped path or a forgotten schema once gave a file without tables and a refused row per
// host; the import now makes the file and its tables and stores the rows.
TEST_F(WriterTest, MissingFileAndTablesAreMadeBeforeTheImport) {
  start_date = end_date = 20090511;
  addHost(*table_, "10.0.0.1");
  addHost(*table_, "10.0.0.2");
  // The first file does not exist at all and the second exists with no content. Both must end up
  // with two rows, one for each host on the single day.
  for (const std::string name : {"/new.db", "/empty.db"}) {
    const std::string file = dir_ + name;
    if (name == "/empty.db") {
      // The unnamed stream creates a file of length zero and closes it at the end of the
      // statement, before the import opens it.
      std::ofstream{file};
    }
    FdCapture out;
    EXPECT_EQ(importLogfileDataIntoSqlite(file.c_str(), *table_, *init_), 2) << name;
    EXPECT_EQ(out.text().find("SQL error"), std::string::npos) << out.text();
  }
}

}  // namespace
