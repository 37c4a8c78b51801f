/*
 * Exercises the storing of per-host traffic rows in the bandwidthusage table, against real SQLite
 * files. Rows enter by two routes: importRows takes a file path and stores the batch in one
 * transaction, while writeRows works on an open Database with a row mode. The tests then read the
 * table back and compare it, along with the captured SQL echo and the returned row count. Later
 * tests cover refused statements, a lost transaction, a blocked commit, two competing processes
 * and failing disk writes. An import that fails returns nullopt, which is distinct from a
 * successful import of zero rows.
 */
#include "database/bandwidth_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "database/bandwidth_table.h"
#include "database/database_fixture.h"
#include "database/io_fault_fixture.h"
#include "database/schema.h"
#include "support/capture.h"
#include "support/child_process.h"

namespace {

using child_process::readFile;
using child_process::startChild;
using child_process::waitForChild;

constexpr Bytes kMB = 1048576;

// One midnight row per day of host from 2009-05-firstDay on, with the given amounts per day.
std::vector<StoredRow> dayRows(const std::string& host, int firstDay,
                               std::initializer_list<std::pair<Bytes, Bytes>> days) {
  std::vector<StoredRow> rows;
  int day = firstDay;
  for (const auto& [in, out] : days) {
    char stamp[32];
    // The day advances with each pair, so firstDay 11 with three pairs gives the 11th, 12th and
    // 13th. A pair of zeros still makes a row and uses up its day.
    std::snprintf(stamp, sizeof stamp, "2009-05-%02d 00:00:00", day++);
    rows.push_back(StoredRow{stamp, host, "", in, out});
  }
  return rows;
}

// Keeps the parts in the order given, so each host's rows stay next to each other, as the writer's
// one progress line per run of a host expects.
std::vector<StoredRow> joined(std::initializer_list<std::vector<StoredRow>> parts) {
  std::vector<StoredRow> rows;
  for (const std::vector<StoredRow>& part : parts) {
    rows.insert(rows.end(), part.begin(), part.end());
  }
  return rows;
}

// Adds the two ways of writing to the database fixture. Both capture standard output around the
// call, so a test can compare the echoed SQL with the rows actually stored.
class WriterTest : public DatabaseTest {
 protected:
  // An import of rows into the file under test: its count (nullopt when it failed) and output.
  std::pair<std::optional<int>, std::string> import(const std::vector<StoredRow>& rows,
                                                    const std::string& file = "") {
    FdCapture out;
    // An empty file name selects the fixture's own database; a test that needs another path passes
    // it explicitly.
    const std::optional<int> written = importRows((file.empty() ? path_ : file).c_str(), rows);
    return {written, out.text()};
  }
  // Rows written outside any transaction, each statement committing on its own.
  int write(const std::vector<StoredRow>& rows, RowMode mode, std::string* output = nullptr) {
    FdCapture out;
    Database db = openDatabase();
    // The mode decides what happens when the host already has a row that day: kReading adds
    // another row, kLiveDaily adds the amounts to the existing one.
    const int written = writeRows(db, rows, mode).rows;
    if (output != nullptr) {
      *output = out.text();
    }
    return written;
  }
};

// The in_mb and out_mb columns hold bytes in spite of their names: 3 * kMB / 2 is stored as
// 1572864. Days without traffic get rows too, which makes six rows for two hosts over three days.
TEST_F(WriterTest, ImportWritesEveryRowAtItsMidnight) {
  const auto [rows, output] = import(joined({
      dayRows("10.0.0.1", 11, {{3 * kMB / 2, kMB / 4}, {0, 0}, {2 * kMB, 3 * kMB}}),
      dayRows("10.0.0.2", 11, {{0, kMB}, {0, 0}, {0, 0}}),
  }));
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

TEST_F(WriterTest, SecondImportRaisesOnlyDaysWhoseOnlyRowIsAnEarlierImport) {
  // 11th: an earlier import. 12th: the same, already larger inbound. 13th: a live daily row.
  // 14th: two rows. 15th: nothing yet.
  insertRow("2009-05-11 00:00:00", "10.0.0.1", 1048576, 1048576);
  // The stored inbound 9 MB exceeds the archive's 6 MB while the outbound 0 lies below it, so one
  // row shows both outcomes of the max: 9 stays and 0 becomes 6.
  insertRow("2009-05-12 00:00:00", "10.0.0.1", 9 * 1048576.0, 0);
  insertRow("2009-05-13 08:30:00", "10.0.0.1", 1, 1);
  insertRow("2009-05-14 00:00:00", "10.0.0.1", 1, 1);
  insertRow("2009-05-14 09:00:00", "10.0.0.1", 1, 1);
  const std::vector<StoredRow> archive = dayRows("10.0.0.1", 11,
                                                 {{5 * kMB, 5 * kMB},
                                                  {6 * kMB, 6 * kMB},
                                                  {7 * kMB, 7 * kMB},
                                                  {8 * kMB, 8 * kMB},
                                                  {2 * kMB, 2 * kMB}});
  const auto [rows, output] = import(archive);
  // The three are the raised rows of the 11th and 12th and the new row of the 15th. The 13th is
  // left alone because its row is not at midnight, the 14th because it has two rows.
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
  EXPECT_EQ(import(archive).first, 0);
  // The sum is 5 + 9 + 2 MB plus the three untouched one-byte rows, and 3 / 1048576 is about
  // 0.00000286. Any amount added twice would show up here.
  EXPECT_EQ(value("SELECT sum(in_mb)/1048576 FROM bandwidthusage;"), "16.0000028610229");
}

// Compares the complete output, so the order is fixed as well: progress line, statement, total.
// The NOT EXISTS clause is what keeps an import from adding a second row for a host and day that
// already has one.
TEST_F(WriterTest, EchoLineShowsEveryValueInPlace) {
  EXPECT_EQ(import(dayRows("10.0.0.1", 11, {{3 * kMB / 2, 0}})).second,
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
  // The quote would close the string literal early and let the DROP run if the host were pasted
  // into the SQL text. Table x exists only to reveal that.
  const std::string hostile = "1');DROP TABLE x;--";
  exec("CREATE TABLE x (a);");
  const std::string output = import(dayRows(hostile, 11, {{kMB, 2 * kMB}})).second;
  EXPECT_EQ(select("SELECT host FROM bandwidthusage;"), std::vector<std::string>{hostile});
  EXPECT_EQ(value("SELECT COUNT(*) FROM sqlite_master WHERE name='x';"), "1");

  const std::string prefix = "Trying to Insert SQL [";
  // The statement starts right behind the opening bracket and ends at the first "]" followed by a
  // newline.
  const auto from = output.find(prefix) + prefix.size();
  const std::string echoed = output.substr(from, output.find("]\n", from) - from);
  // The table has to be emptied first, since the echoed insert does nothing while a row for that
  // host and day exists.
  exec("DELETE FROM bandwidthusage;");
  exec(echoed);
  EXPECT_EQ(select("SELECT host,in_mb,out_mb FROM bandwidthusage;"),
            std::vector<std::string>{hostile + "|1048576.0|2097152.0"});
}

// Writing the same two readings twice leaves four rows: in this mode neither an equal timestamp
// nor an equal host holds back an insert, and a reading of zero is stored as well.
TEST_F(WriterTest, ReadingRowsAreAddedBesideEarlierRows) {
  const std::vector<StoredRow> reading = {{"2009-05-11 10:15:00", "10.0.0.1", "", 1000, 2000},
                                          {"2009-05-11 10:15:00", "10.0.0.2", "", 0, 0}};
  EXPECT_EQ(write(reading, RowMode::kReading), 2);
  EXPECT_EQ(write(reading, RowMode::kReading), 2);
  EXPECT_EQ(
      select("SELECT log_datetime,host,in_mb,out_mb FROM bandwidthusage ORDER BY rowid;"),
      (std::vector<std::string>{
          "2009-05-11 10:15:00|10.0.0.1|1000.0|2000.0", "2009-05-11 10:15:00|10.0.0.2|0.0|0.0",
          "2009-05-11 10:15:00|10.0.0.1|1000.0|2000.0", "2009-05-11 10:15:00|10.0.0.2|0.0|0.0"}));
}

// The first reading of a day inserts, later ones add to that row: 100 + 100 gives 200 inbound and
// 10 + 10 gives 20 outbound. The row keeps the time of the first reading, 10:15:00, even after the
// one at 23:59:59.
TEST_F(WriterTest, LiveDailyRowIsInsertedOnceThenAddedTo) {
  const auto reading = [](const char* stamp) {
    return std::vector<StoredRow>{{stamp, "10.0.0.1", "", 100, 10}};
  };
  std::string output;
  EXPECT_EQ(write(reading("2009-05-11 10:15:00"), RowMode::kLiveDaily, &output), 1);
  // An insert that succeeded must not be followed by an update, which would count the first
  // reading twice.
  EXPECT_EQ(output.find("Trying to Update SQL"), std::string::npos);
  EXPECT_EQ(write(reading("2009-05-11 23:59:59"), RowMode::kLiveDaily, &output), 1);
  EXPECT_NE(output.find("Trying to Update SQL [UPDATE bandwidthusage SET in_mb=in_mb+100.0,"
                        "out_mb=out_mb+10.0 WHERE rowid=(SELECT rowid FROM bandwidthusage WHERE "
                        "host='10.0.0.1' AND date(log_datetime)=date('2009-05-11 23:59:59') ORDER "
                        "BY log_datetime DESC, rowid DESC LIMIT 1);]\n"),
            std::string::npos)
      << output;
  EXPECT_EQ(select("SELECT log_datetime,in_mb,out_mb FROM bandwidthusage;"),
            std::vector<std::string>{"2009-05-11 10:15:00|200.0|20.0"});
  // The next day gets a row of its own.
  EXPECT_EQ(write(reading("2009-05-12 00:00:01"), RowMode::kLiveDaily), 1);
  EXPECT_EQ(count(), 2);
}

// The address goes into the mac column on both kinds of insert, and a host without one gets an
// empty string. The second write uses the following day so that kLiveDaily has to insert rather
// than add to the rows of the 11th.
TEST_F(WriterTest, ReadingRowsCarryTheHostsHardwareAddress) {
  const auto reading = [](const char* stamp) {
    return std::vector<StoredRow>{{stamp, "2001:db8::10", "02:00:00:00:00:01", 100, 10},
                                  {stamp, "198.51.100.11", "", 5, 5}};
  };
  std::string output;
  EXPECT_EQ(write(reading("2009-05-11 10:15:00"), RowMode::kReading, &output), 2);
  EXPECT_NE(output.find("VALUES ('2009-05-11 10:15:00','2001:db8::10',100.0,10.0,"
                        "'02:00:00:00:00:01');]"),
            std::string::npos)
      << output;
  // A daily row is inserted with it too.
  EXPECT_EQ(write(reading("2009-05-12 10:16:00"), RowMode::kLiveDaily), 2);
  EXPECT_EQ(select("SELECT host,mac FROM bandwidthusage ORDER BY rowid;"),
            (std::vector<std::string>{"2001:db8::10|02:00:00:00:00:01", "198.51.100.11|",
                                      "2001:db8::10|02:00:00:00:00:01", "198.51.100.11|"}));
}

TEST_F(WriterTest, LiveDailyReadingAddsToTheNewestRowOfTheDayOnly) {
  // Reading rows stored before a switch to daily rows: the reading is added once.
  insertRow("2009-05-11 09:00:00", "10.0.0.1", 2, 2);
  insertRow("2009-05-11 08:00:00", "10.0.0.1", 1, 1);
  insertRow("2009-05-11 09:00:00", "10.0.0.1", 3, 3);
  insertRow("2009-05-11 09:00:00", "10.0.0.10", 7, 7);
  EXPECT_EQ(write({{"2009-05-11 12:00:00", "10.0.0.1", "", 5, 0}}, RowMode::kLiveDaily), 1);
  EXPECT_EQ(
      select("SELECT host,in_mb FROM bandwidthusage ORDER BY rowid;"),
      (std::vector<std::string>{"10.0.0.1|2.0", "10.0.0.1|1.0", "10.0.0.1|8.0", "10.0.0.10|7.0"}));
}

// No host means no progress line, but the total is still printed and the result is 0, not nullopt.
TEST_F(WriterTest, EmptyImportWritesNothing) {
  const auto [rows, output] = import({});
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(output, "*NOTE: Total rows inserted = 0\n");
  EXPECT_EQ(count(), 0);
}

TEST_F(WriterTest, FailedStatementCostsTheRestOfThatHostOnly) {
  // RAISE(ABORT) undoes only the failing statement and leaves the transaction open, so the rows
  // before it survive and the import can go on to the next host.
  exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON bandwidthusage WHEN NEW.host='10.0.0.2' AND "
      "NEW.log_datetime LIKE '2009-05-12%' BEGIN SELECT RAISE(ABORT,'refused'); END;");
  std::vector<StoredRow> rows;
  for (const char* host : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) {
    for (const StoredRow& row : dayRows(host, 11, {{0, 0}, {0, 0}, {0, 0}})) {
      rows.push_back(row);
    }
  }
  const auto [written, output] = import(rows);
  // Host 2 keeps its 11th, is refused on the 12th and is not tried again for the 13th, which gives
  // 3 + 1 + 3.
  EXPECT_EQ(written, 7);
  EXPECT_NE(output.find("SQL error: refused\n"), std::string::npos);
  EXPECT_EQ(select("SELECT host,COUNT(*) FROM bandwidthusage GROUP BY host;"),
            (std::vector<std::string>{"10.0.0.1|3", "10.0.0.2|1", "10.0.0.3|3"}));
  // One progress line for each run of a host's rows, the refused host's included.
  for (const char* host : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) {
    const std::string line = std::string("Processing host [") + host + "]\n";
    EXPECT_NE(output.find(line), std::string::npos) << line;
    // The first and last positions being equal means the line occurs exactly once.
    EXPECT_EQ(output.find(line), output.rfind(line)) << line;
  }
}

TEST_F(WriterTest, ErrorThatEndsTheTransactionWritesNothingAndFails) {
  // Unlike ABORT, RAISE(ROLLBACK) ends the whole transaction, and the row already written for the
  // first host goes with it. The import has to stop there: a later insert would run outside a
  // transaction and commit on its own, leaving part of a batch reported as failed.
  exec(
      "CREATE TRIGGER lose BEFORE INSERT ON bandwidthusage WHEN NEW.host='10.0.0.2' "
      "BEGIN SELECT RAISE(ROLLBACK,'rolled back'); END;");
  const auto [rows, output] =
      import(joined({dayRows("10.0.0.1", 11, {{0, 0}}), dayRows("10.0.0.2", 11, {{0, 0}}),
                     dayRows("10.0.0.3", 11, {{0, 0}})}));
  EXPECT_EQ(rows, std::nullopt);
  EXPECT_NE(output.find("SQL error: rolled back\n*NOTE: Total rows inserted = 0\n"),
            std::string::npos)
      << output;
  // The missing progress line shows that the third host was not started after the rollback.
  EXPECT_EQ(output.find("Processing host [10.0.0.3]"), std::string::npos);
  EXPECT_EQ(count(), 0);
}

// A reader that holds its read lock past the busy timeout makes the commit fail.
TEST_F(WriterTest, CommitThatFailsWritesNothingAndFails) {
  {
    // The file's tables brought up to date first, so that it is the import's commit that waits.
    Database db = openDatabase();
    std::string error;
    // Creating or changing tables needs a commit too. Doing it here, before the reader takes its
    // lock, leaves the import's own commit as the one that is blocked.
    ASSERT_TRUE(ensureSchema(db, &error)) << error;
  }
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &reader), SQLITE_OK);
  // BEGIN alone takes no lock. The SELECT acquires the read lock, and the open transaction then
  // holds it until the COMMIT below.
  ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT COUNT(*) FROM bandwidthusage;", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  // The insert can proceed beside a reader, but the commit cannot, so the total has to fall back
  // to 0 although a row had been written inside the transaction.
  const auto [rows, output] = import(dayRows("10.0.0.1", 11, {{0, 0}}));
  // The lock is released before the table is counted, so the count is taken with no other
  // connection in the way.
  sqlite3_exec(reader, "COMMIT;", nullptr, nullptr, nullptr);
  sqlite3_close(reader);
  EXPECT_EQ(rows, std::nullopt);
  EXPECT_NE(output.find("SQL error: database is locked\n*NOTE: Total rows inserted = 0\n"),
            std::string::npos)
      << output;
  EXPECT_EQ(count(), 0);
}

// A mistyped path or a forgotten schema once gave a file without tables and a refused row per
// host; the import now makes the file and its tables and stores the rows.
TEST_F(WriterTest, MissingFileAndTablesAreMadeBeforeTheImport) {
  const std::vector<StoredRow> rows =
      joined({dayRows("10.0.0.1", 11, {{0, 0}}), dayRows("10.0.0.2", 11, {{0, 0}})});
  // One path does not exist at all, the other is a file of zero bytes, which SQLite opens as a
  // database without tables. Both must end up with the schema and two rows.
  for (const std::string name : {"/new.db", "/empty.db"}) {
    const std::string file = dir_ + name;
    if (name == "/empty.db") {
      // The temporary stream creates the file and closes it at the end of this statement, before
      // the import opens it.
      std::ofstream{file};
    }
    const auto [written, output] = import(rows, file);
    EXPECT_EQ(written, 2) << name;
    EXPECT_EQ(output.find("SQL error"), std::string::npos) << output;
  }
}

TEST_F(WriterTest, TwoProcessesWritingOneFileBothSucceed) {
  // The pipe serves as a starting gate and carries no data. Both children block in read until the
  // last write end is closed, so neither gets ahead while the other is still being started.
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  auto writer = [&](int firstHost) {
    // firstHost is captured by value because the returned lambda outlives this call's parameter.
    // The remaining names belong to the test body and may be captured by reference.
    return [&, firstHost] {
      char byte;
      // A child that kept its own copy of the write end would wait forever, because read reports
      // end of file only when no write end is open.
      close(go[1]);
      // End of file, a result of 0, is the expected release. Anything else leaves at once with 98,
      // a status that cannot be mistaken for the 1 of a failed import.
      if (read(go[0], &byte, 1) != 0) {
        _exit(98);
      }
      // Many short transactions, so that the two writers keep meeting each other's locks.
      for (int day = 1; day <= 30; ++day) {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "2009-05-%02d 00:00:00", day);
        std::vector<StoredRow> rows;
        for (int h = 0; h < 20; ++h) {
          // firstHost is part of the address, so the two writers store different hosts and compete
          // only for the file's locks, not for the same rows.
          rows.push_back(StoredRow{stamp,
                                   "10.0." + std::to_string(firstHost) + "." + std::to_string(h),
                                   "", 1048576, 1048576});
        }
        // Tests whether the optional holds a value, so only a failed import ends the child with 1;
        // the number of rows is not looked at.
        if (!importRows(path_.c_str(), rows)) {
          return 1;
        }
      }
      return 0;
    };
  };
  const pid_t a = startChild(dir_ + "/a.out", writer(1));
  const pid_t b = startChild(dir_ + "/b.out", writer(2));
  close(go[0]);
  close(go[1]);  // both start now
  EXPECT_EQ(waitForChild(a), 0) << readFile(dir_ + "/a.out").substr(0, 2000);
  EXPECT_EQ(waitForChild(b), 0) << readFile(dir_ + "/b.out").substr(0, 2000);
  // Two writers, 30 days and 20 hosts each make 1200 rows. The distinct count below has to be
  // equal, which rules out a lost row being hidden by a duplicate.
  EXPECT_EQ(count(), 2 * 30 * 20);
  EXPECT_EQ(value("SELECT COUNT(DISTINCT host || log_datetime) FROM bandwidthusage;"), "1200");
}

// An import under a medium that fails each write and each sync in turn (io_fault_fixture.h).
using ImportFaultTest = IoFaultTest;

// Whichever write or sync fails, the table must end with the complete range, neither partly stored
// nor counted twice.
TEST_F(ImportFaultTest, SavedListingsImportAtEveryFailedWriteOrSync) {
  // An earlier import of the first day while it was still incomplete, then the whole range.
  insertRow("2009-05-11 00:00:00", "10.0.0.1", 1048576, 1048576);
  keepAsPristine();
  std::vector<StoredRow> rows;
  for (int host = 1; host <= 4; ++host) {
    for (int day = 0; day < 3; ++day) {
      // Inbound is 3, 4 and 5 MB and outbound 1, 2 and 3 MB over the three days, so each day has
      // amounts of its own and a missing one changes the sums.
      rows.push_back(StoredRow{"2009-05-1" + std::to_string(1 + day) + " 00:00:00",
                               "10.0.0." + std::to_string(host), "", (3 + day) * kMB,
                               (1 + day) * kMB});
    }
  }
  // Turns the result into an exit-style status. Zero rows written still counts as success, which
  // matters when a repeated import finds everything already in place.
  const auto import = [&] { return importRows(path_.c_str(), rows) ? 0 : 1; };
  everyFault(import, [&](const std::string& what) {
    EXPECT_EQ(
        value("SELECT (SUM(in_mb)/1048576) || ' ' || (SUM(out_mb)/1048576) || ' ' || COUNT(*) "
              "FROM bandwidthusage;"),
        "48.0 24.0 12")
        << what;
  });
}

}  // namespace

// The first reading of a day knows from this whether a reading of the day came before it: a row
// of the day just before, or just after, must not count.
TEST_F(WriterTest, RowsStoredOnFindsOnlyTheRowsOfThatLocalDay) {
  Database db = openDatabase();
  std::string error;
  // Compared with an optional that holds false, so an empty result would fail the test instead of
  // passing for "no rows".
  EXPECT_EQ(rowsStoredOn(db, 20090511, &error), std::optional<bool>(false));
  // This row and the next lie one second before the day and on the first second after it, the
  // closest stamps that must not count for the 11th.
  insertRow("2009-05-10 23:59:59", "10.0.0.1", 1, 1);
  insertRow("2009-05-12 00:00:00", "10.0.0.1", 1, 1);
  EXPECT_EQ(rowsStoredOn(db, 20090511, &error), std::optional<bool>(false));
  // Both amounts are zero and the host is a different one: the mere presence of a row decides, not
  // its traffic.
  insertRow("2009-05-11 23:59:59", "10.0.0.2", 0, 0);
  EXPECT_EQ(rowsStoredOn(db, 20090511, &error), std::optional<bool>(true));
  // The row at exactly 00:00:00 belongs to the day it begins, so the 12th already has one.
  EXPECT_EQ(rowsStoredOn(db, 20090512, &error), std::optional<bool>(true));
  EXPECT_EQ(error, "");
}
