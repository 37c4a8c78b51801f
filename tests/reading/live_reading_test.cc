/*
 * Runs whole readings of counters listed by a shell command against a real SQLite file, and checks
 * what is stored, what is printed on each stream and which commands ran. In the first fixture a
 * test writes a listing, capture() runs mainInsertLatestStats on it, and rows(), stored() and
 * marker files show the effect. The second fixture fails single writes and syncs underneath
 * SQLite. One rule runs through the tests: rows and last counters are stored together or not at
 * all, and a clear command may zero the router's counters only once storing them can no longer run
 * out of room.
 */
#include "reading/live_reading.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "database/io_fault_fixture.h"
#include "database/sqlite_handle.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "support/capture.h"
#include "support/faulty_vfs.h"
#include "support/sqlite_files.h"

namespace {

// Reduces the result to an exit status, a form that a forked child can pass to its parent as well.
int statusOf(const ReadingResult& reading) {
  return reading.status == ReadingStatus::kStored ? 0 : 1;
}

// One host's running byte counters as the router shows them, not what the host gained.
struct Counters {
  const char* host;
  long long in;
  long long out;
};

// Runs command type 2 in a scratch folder with a stand-in get command that prints the listing
// file the test writes, and stand-in clear commands that leave marker files.
class LiveReadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp puts the chosen name into it.
    char pattern[] = "/tmp/vellumtap-capture-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    db_ = dir_ + "/usage.db";
    listing_ = dir_ + "/listing.txt";
    // The tables exist before the first run, so rows() and stored() can be read even when a run
    // stores nothing. exec returns the error text, which is empty on success.
    ASSERT_EQ(sqlite_files::exec(db_, sqlite_files::schemaText()), "");
  }
  // The pinned clock and the lock wait outlive a test object, so they are given back here whether
  // or not the test set them.
  void TearDown() override {
    pinClockForTesting(std::nullopt);
    setLockWaitForTesting(std::nullopt);
    EXPECT_EQ(std::system(("rm -rf " + dir_).c_str()), 0);
  }

  // Commands leave files in dir_ as proof that they ran; this looks for one by name.
  bool exists(const std::string& name) const {
    return access((dir_ + "/" + name).c_str(), F_OK) == 0;
  }
  std::vector<std::string> select(const std::string& sql) const {
    return sqlite_files::select(db_, sql);
  }
  // Ordered by rowid, the order of insertion, so a test can append what each reading should add.
  // The columns hold bytes in spite of their names: 1000 counted bytes read back as 1000.0.
  std::vector<std::string> rows() const {
    return select("SELECT host, in_mb, out_mb FROM bandwidthusage ORDER BY rowid;");
  }
  // The counters from which the next reading takes its differences, in bytes.
  std::vector<std::string> stored() const {
    return select("SELECT host, in_bytes, out_bytes FROM lastcounters ORDER BY host;");
  }

  // The router's chain as "iptables -L CHAIN -vnx" prints it.
  void counters(const std::vector<Counters>& hosts) const {
    // Opening the file truncates it, so each call replaces the whole listing; without hosts the
    // two header lines remain.
    std::ofstream out(listing_);
    out << "Chain vellumtap-traffic-all (1 references)\n"
           "    pkts      bytes target     prot opt in     out     source               "
           "destination\n";
    // Each host takes two rules: the one with the host as destination counts its incoming bytes,
    // the one with it as source its outgoing bytes.
    for (const Counters& host : hosts) {
      out << "       1 " << host.in << "            all  --  *      *       0.0.0.0/0   "
          << host.host << "\n";
      out << "       1 " << host.out << "            all  --  *      *       " << host.host
          << "   0.0.0.0/0\n";
    }
  }
  // The file is read when the command runs, so calling counters() between two runs changes what
  // the router seems to show.
  std::string getCommand() const { return "cat " + listing_; }

  // The run's status: the returned value, or the one it ended with; asNobody runs it in a child
  // process without root's rights.
  int capture(const std::optional<std::string>& getCommand,
              const std::optional<std::string>& clearCommand = std::nullopt, bool daily = false,
              bool asNobody = false) {
    LiveCaptureRequest request;
    request.database = db_;
    request.getCommand = getCommand;
    request.clearCommand = clearCommand;
    request.dailyOnly = daily;
    request.staticHosts = staticHosts_;
    // Both streams are caught at their descriptors, which a forked child inherits, so its output
    // lands here too.
    FdCapture out(STDOUT_FILENO);
    FdCapture err(STDERR_FILENO);
    // In a child process this sets the child's copy of result_; the parent's keeps the value of
    // the run before.
    const auto run = [&] {
      result_ = mainInsertLatestStats(request);
      return statusOf(result_);
    };
    int status;
    if (asNobody) {
      // Text still in the stdio buffers would be copied by fork and could then be written twice.
      std::fflush(nullptr);
      const pid_t child = fork();
      if (child == 0) {
        // The group goes first, since after setuid the process may no longer change it. 99 stands
        // for rights that could not be dropped, apart from the 0 and 1 of a run.
        const int ended = setgid(65534) == 0 && setuid(65534) == 0 ? run() : 99;
        std::fflush(nullptr);
        // Ends the child here, without exit handlers, so that it does not run on into the rest of
        // the tests. _exit does not flush stdio, hence the fflush before it.
        _exit(ended);
      }
      int wait = 0;
      waitpid(child, &wait, 0);
      // A child ended by a signal has no exit status; -1 is a value that no test expects.
      status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
    } else {
      status = run();
    }
    err_ = err.text();
    out_ = out.text();
    return status;
  }

  std::string dir_;
  std::string db_;
  std::string listing_;
  // What the latest capture() printed on each stream; each run replaces it.
  std::string out_;
  std::string err_;
  ReadingResult result_;
  // Empty unless a test names a file of static hosts; capture() copies it into each request.
  std::optional<StaticHostsFile> staticHosts_;
};

// The stored counters follow the router down as well as up. The third step lists 200 in after
// 1500, which is a reset, so the gain is 200; 800 out after 500 gives 300.
TEST_F(LiveReadingTest, ReadingsStoreWhatEachCounterGainedAndNeverZeroIt) {
  struct Step {
    Counters router;
    const char* row;  // host|in|out stored by this reading
  };
  const Step steps[] = {
      {{"198.51.100.40", 1000, 500}, "198.51.100.40|1000.0|500.0"},  // first reading: whole
      {{"198.51.100.40", 1500, 500}, "198.51.100.40|500.0|0.0"},
      {{"198.51.100.40", 200, 800}, "198.51.100.40|200.0|300.0"},  // inbound reset: whole
      {{"198.51.100.40", 200, 800}, "198.51.100.40|0.0|0.0"},
      {{"198.51.100.40", 0, 0}, "198.51.100.40|0.0|0.0"},  // both reset to nothing
      {{"198.51.100.40", 7, 9}, "198.51.100.40|7.0|9.0"},
  };
  // Grows by one row per step, so each comparison also shows that the earlier rows were left as
  // they were.
  std::vector<std::string> want;
  for (const Step& step : steps) {
    counters({step.router});
    ASSERT_EQ(capture(getCommand()), 0) << err_;
    want.push_back(step.row);
    EXPECT_EQ(rows(), want);
    EXPECT_NE(out_.find("*NOTE: Total rows inserted = 1\n"), std::string::npos) << out_;
    // No clear command was given, so none may be announced.
    EXPECT_EQ(out_.find("clear stats"), std::string::npos) << out_;
    const std::string last = std::string(step.router.host) + "|" + std::to_string(step.router.in) +
                             "|" + std::to_string(step.router.out);
    EXPECT_EQ(stored(), std::vector<std::string>{last});
  }
}

TEST_F(LiveReadingTest, ResultAndSummaryShowWhatEachHostGainedOnTheReadingsDay) {
  // With clock and time zone fixed, the day and the time of the last update can be compared
  // literally.
  pinClockForTesting(1772359200);  // 2026-03-01 10:00:00 UTC
  const ScopedTimeZone zone("UTC0");
  counters({{"198.51.100.40", 1000, 500}, {"2001:db8::7", 3000000, 0}});
  ASSERT_EQ(capture(getCommand()), 0) << err_;
  // The gains are 500 in and 200 out for the first host, 2500000 in and 1048576 out for the
  // second.
  counters({{"198.51.100.40", 1500, 700}, {"2001:db8::7", 5500000, 1048576}});
  ASSERT_EQ(capture(getCommand()), 0) << err_;
  EXPECT_EQ(result_.rowsWritten, 2);
  EXPECT_EQ(result_.day.first, 20260301u);
  EXPECT_EQ(result_.day.last, 20260301u);
  ASSERT_EQ(result_.gained.size(), 2u);
  EXPECT_EQ(result_.gained[1].host, "2001:db8::7");
  EXPECT_EQ(result_.gained[1].inBytes, 2500000);
  EXPECT_EQ(result_.gained[1].outBytes, 1048576);
  const std::string rule(101, '=');
  const std::size_t summary = out_.find("*NOTE");
  ASSERT_NE(summary, std::string::npos) << out_;
  // One MB is 1048576 bytes: 2500000 / 1048576 gives 2.38, and the first host's 700 bytes round to
  // 0.00. The totals cover this reading's gain and not the whole day, which would be 5500000
  // bytes, or 5.25 MB, for the second host.
  EXPECT_EQ(out_.substr(summary),
            "*NOTE: Total rows inserted = 2\n" + rule +
                "\nBandwidth usage v1.3.3 from: 20260301 to 20260301 - last update: 2026-03-01 "
                "10:00:00\n"
                "Totals for host [198.51.100.40]\tIncoming [0.00 MB]\tOutgoing [0.00 MB]\tTotal "
                "[0.00 MB]\n"
                "Totals for host [2001:db8::7]\tIncoming [2.38 MB]\tOutgoing [1.00 MB]\tTotal "
                "[3.38 MB]\n" +
                rule +
                "\nTotals for all hosts in filter\tIncoming [2.38 MB]\tOutgoing [1.00 MB]\tTotal "
                "[3.38 MB]\n\nElapsed time to generate stats: 0.00\n");
}

TEST_F(LiveReadingTest, EachHostIsCountedFromItsOwnLastReadingAndDailyRowsGetTheGain) {
  counters({{"198.51.100.40", 100, 10}});
  ASSERT_EQ(capture(getCommand(), std::nullopt, true), 0) << err_;
  counters({{"198.51.100.40", 150, 30}, {"198.51.100.41", 5, 6}});
  ASSERT_EQ(capture(getCommand(), std::nullopt, true), 0) << err_;
  EXPECT_EQ(rows(),
            (std::vector<std::string>{"198.51.100.40|150.0|30.0", "198.51.100.41|5.0|6.0"}));
}

TEST_F(LiveReadingTest, ClearCommandZeroesTheStoredCountersOnlyWhenItWorks) {
  counters({{"198.51.100.40", 1000, 500}});
  ASSERT_EQ(capture(getCommand()), 0) << err_;

  // It fails: nothing of this reading is kept, the stored counters stay.
  counters({{"198.51.100.40", 1600, 900}});
  EXPECT_EQ(capture(getCommand(), "echo 'iptables: Permission denied' >&2; exit 4"), 1);
  EXPECT_NE(out_.find("Executing clear stats command [echo 'iptables: Permission denied' >&2; "
                      "exit 4]\n"),
            std::string::npos)
      << out_;
  EXPECT_EQ(err_,
            "vellumtap: the clear stats command [echo 'iptables: Permission denied' >&2; exit 4] "
            "failed with exit status 4; its standard error: \"iptables: Permission denied\"\n");
  // Nothing of the listing with 1600 and 900 may remain, neither as a row nor as last counters.
  EXPECT_EQ(rows(), std::vector<std::string>{"198.51.100.40|1000.0|500.0"});
  EXPECT_EQ(stored(), std::vector<std::string>{"198.51.100.40|1000|500"});

  // It works: the reading is stored and the next one counts from zero.
  EXPECT_EQ(capture(getCommand(), "touch " + dir_ + "/cleared"), 0) << err_;
  EXPECT_TRUE(exists("cleared"));
  EXPECT_EQ(stored(), std::vector<std::string>{"198.51.100.40|0|0"});
  counters({{"198.51.100.40", 40, 4}});
  EXPECT_EQ(capture(getCommand()), 0) << err_;
  EXPECT_EQ(rows(),
            (std::vector<std::string>{"198.51.100.40|1000.0|500.0", "198.51.100.40|600.0|400.0",
                                      "198.51.100.40|40.0|4.0"}));

  // A blank clear command zeroes nothing: it is no clear command at all.
  EXPECT_EQ(capture(getCommand(), " "), 0) << err_;
  EXPECT_EQ(out_.find("clear stats"), std::string::npos) << out_;
  // Had the blank command counted as a clear command, zeros would be stored here.
  EXPECT_EQ(stored(), std::vector<std::string>{"198.51.100.40|40|4"});
}

// A get command can fail by its exit status, by a signal, or by printing no column header. Each
// way gives one line on standard error that quotes the command and what it said there.
TEST_F(LiveReadingTest, FailedGetCommandStoresNothingAndIsQuotedOnOneLine) {
  struct Case {
    const char* command;
    const char* line;  // standard error
  };
  // In the third case the shell's own message goes to /dev/null, as its wording differs between
  // shells, while status 127 for an unknown command is standard. In the last case $$ is the shell
  // itself, so the command ends by signal 15 and has no exit status.
  const Case cases[] = {
      {"echo 'iptables: No chain/target/match by that name.' >&2; exit 1",
       "vellumtap: the get stats command [echo 'iptables: No chain/target/match by that name.' "
       ">&2; exit 1] failed with exit status 1; its standard error: \"iptables: No "
       "chain/target/match by that name.\"\n"},
      {"echo garbage; echo '1 2 3 4 5 6 7 8'",
       "vellumtap: the get stats command [echo garbage; echo '1 2 3 4 5 6 7 8'] printed no column "
       "header line (one holding \"destination\"); its standard error: \"\"\n"},
      {"vellumtap-no-such-command 2>/dev/null",
       "vellumtap: the get stats command [vellumtap-no-such-command 2>/dev/null] failed with exit "
       "status 127; its standard error: \"\"\n"},
      {"kill -TERM $$",
       "vellumtap: the get stats command [kill -TERM $$] failed with signal 15; "
       "its standard error: \"\"\n"},
  };
  // A good reading comes first, so there is a row and a pair of counters that a failed one could
  // spoil.
  counters({{"198.51.100.40", 1000, 500}});
  ASSERT_EQ(capture(getCommand()), 0);
  for (const Case& c : cases) {
    // The marker shows whether the clear command ran. After a failed listing it must not, or
    // traffic that was never counted would be zeroed.
    EXPECT_EQ(capture(std::string(c.command), "touch " + dir_ + "/cleared"), 1) << c.command;
    EXPECT_EQ(err_, c.line);
    EXPECT_FALSE(exists("cleared")) << c.command;
    EXPECT_EQ(rows().size(), 1u) << c.command;
    EXPECT_EQ(stored(), std::vector<std::string>{"198.51.100.40|1000|500"});
  }
}

TEST_F(LiveReadingTest, RowThatCannotBeWrittenKeepsTheWholeReadingOut) {
  // Storing one host's counters without its row would lose that host's traffic for good.
  counters({{"198.51.100.40", 10, 1}, {"198.51.100.41", 20, 2}});
  // The trigger refuses the second host alone. The first host's row is accepted, so it takes a
  // rollback of the whole reading to leave both tables empty.
  ASSERT_EQ(sqlite_files::exec(db_,
                               "CREATE TRIGGER refuse BEFORE INSERT ON bandwidthusage WHEN "
                               "NEW.host = '198.51.100.41' BEGIN SELECT RAISE(ABORT, 'refused'); "
                               "END;"),
            "");
  EXPECT_EQ(capture(getCommand()), 1);
  EXPECT_NE(out_.find("SQL error: refused\n"), std::string::npos) << out_;
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(stored().empty());
}

TEST_F(LiveReadingTest, MissingDatabaseIsMadeOnlyWhenTheListingHoldsAHost) {
  // SetUp made the file; this test needs it gone.
  ASSERT_EQ(std::remove(db_.c_str()), 0);
  counters({});
  // A chain without rules is a valid listing of no hosts: the run succeeds and leaves no file
  // behind.
  EXPECT_EQ(capture(getCommand()), 0) << err_;
  EXPECT_FALSE(exists("usage.db"));
  EXPECT_NE(out_.find("*NOTE: Total rows inserted = 0\n"), std::string::npos) << out_;

  // The listing is taken again under the new file's lock, and stored whole.
  counters({{"198.51.100.40", 4500, 0}});
  EXPECT_EQ(capture(getCommand()), 0) << err_;
  EXPECT_EQ(rows(), std::vector<std::string>{"198.51.100.40|4500.0|0.0"});
  EXPECT_NE(out_.find("*NOTE: Total rows inserted = 1\n"), std::string::npos) << out_;
}

TEST_F(LiveReadingTest, ClockWithoutLocalTimeStopsBeforeAnyCommandRuns) {
  // The year of such a time does not fit into struct tm, so the conversion to local time fails.
  pinClockForTesting(static_cast<std::time_t>(LLONG_MAX));
  // The get command leaves a marker here too, because not even the listing may be taken.
  EXPECT_EQ(capture("touch " + dir_ + "/got", "touch " + dir_ + "/cleared"), 1);
  // rfind from position 0 gives 0 only if the text starts with this message.
  EXPECT_EQ(err_.rfind("#2 [mainInsertLatestStats] Invalid date conversion value specified, "
                       "returned NULL for tm_now",
                       0),
            0u)
      << err_;
  EXPECT_FALSE(exists("got"));
  EXPECT_FALSE(exists("cleared"));
  EXPECT_EQ(out_.find("Executing"), std::string::npos) << out_;
  EXPECT_TRUE(rows().empty());
}

TEST_F(LiveReadingTest, ClearCommandThatPrintsBeforeItZeroesStillFinishes) {
  counters({{"198.51.100.40", 4500, 0}});
  // Far more than a pipe holds: a clear command stopped by a closed pipe would never get to
  // its last step.
  EXPECT_EQ(capture(getCommand(), "seq 200000 && touch " + dir_ + "/cleared"), 0);
  EXPECT_TRUE(exists("cleared"));
  EXPECT_EQ(rows().size(), 1u);
}

// A report that holds its read lock past the lock wait makes a commit wait for it. With a clear
// command that wait comes before the listing: once the counters are zeroed, a commit that still
// had to wait would lose the reading.
TEST_F(LiveReadingTest, HeldReadLockFailsAClearReadingBeforeAnythingIsZeroed) {
  // A short wait, so that the run gives up while the reader below still holds its lock.
  setLockWaitForTesting(200);
  counters({{"198.51.100.40", 1000, 100}});
  // The command true zeroes nothing in the listing file, but its success sets the stored counters
  // to 0.
  ASSERT_EQ(capture(getCommand(), "true"), 0) << err_;
  counters({{"198.51.100.40", 4000, 400}});
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open(db_.c_str(), &reader), SQLITE_OK);
  // BEGIN alone takes no lock. The SELECT takes the read lock, and the open transaction keeps it
  // until the COMMIT below.
  ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT COUNT(*) FROM bandwidthusage;", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  EXPECT_EQ(capture(getCommand(), "touch " + dir_ + "/cleared"), 1);
  sqlite3_exec(reader, "COMMIT;", nullptr, nullptr, nullptr);
  sqlite3_close(reader);
  EXPECT_FALSE(exists("cleared"));
  // The clear command must not even have been announced.
  EXPECT_EQ(out_.find("Executing"), std::string::npos) << out_;
  EXPECT_EQ(err_, "SQL error: database is locked\n");
  EXPECT_EQ(rows(), std::vector<std::string>{"198.51.100.40|1000.0|100.0"});

  // The counters were never zeroed: the next reading counts what this one would have.
  counters({{"198.51.100.40", 4100, 410}});
  EXPECT_EQ(capture(getCommand(), "touch " + dir_ + "/cleared"), 0) << err_;
  EXPECT_TRUE(exists("cleared"));
  // 4100 and 410 are counted whole, from the zeros that the first run stored, and so include the
  // 4000 and 400 of the failed run.
  EXPECT_EQ(rows(),
            (std::vector<std::string>{"198.51.100.40|1000.0|100.0", "198.51.100.40|4100.0|410.0"}));
}

// Under a timer the standard output goes to a log file, which the next reading overwrites; the
// journal keeps standard error. Each reason is said where it always was and once on standard
// error, and only once when the messages go to standard error anyway.
TEST_F(LiveReadingTest, DatabaseFailuresAreSaidOnStandardErrorToo) {
  setLockWaitForTesting(100);
  faulty_vfs::install();
  sqlite3* other = nullptr;
  // Returns the action without running it, so the lock is taken only when its case begins. sql is
  // captured by value because the parameter is gone by then; other is shared with release.
  const auto hold = [&](const char* sql) {
    return [&, sql] {
      sqlite3_open(db_.c_str(), &other);
      EXPECT_EQ(sqlite3_exec(other, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    };
  };
  // Ends the transaction and closes the connection, so the lock does not reach into the next case.
  const auto release = [&] {
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
  };
  const std::string folder = dir_ + "/folder.db";
  const std::string garbage = dir_ + "/garbage.db";
  // The function before sets the fault up and after takes it away; lines holds the messages that
  // the run must give, each of them looked for on both streams.
  struct Case {
    const char* name;
    std::function<void()> before;
    std::function<void()> after;
    std::string database;
    bool asNobody;
    std::vector<std::string> lines;
  };
  // BEGIN IMMEDIATE shuts out other writers at once, while a reader's lock stands in the way of
  // the commit. Both have to end in the same message.
  const std::vector<Case> cases = {
      {"locked by a writer",
       hold("BEGIN IMMEDIATE;"),
       release,
       db_,
       false,
       {"SQL error: database is locked\n"}},
      {"locked by a reader",
       hold("BEGIN; SELECT COUNT(*) FROM bandwidthusage;"),
       release,
       db_,
       false,
       {"SQL error: database is locked\n"}},
      {"full",
       [] { faulty_vfs::arm(1, 0, SQLITE_FULL); },
       [] { faulty_vfs::arm(0, 0); },
       db_,
       false,
       {"SQL error: database or disk is full\n",
        "Reading not stored: the next reading still counts its traffic\n"}},
      {"read-only",
       [&] {
         // mkdtemp makes the folder for its owner alone. The user without rights has to enter it
         // and read the file, but not write to it, to get as far as the read-only error.
         chmod(dir_.c_str(), 0755);
         chmod(db_.c_str(), 0644);
       },
       [] {},
       db_,
       true,
       {"Can't open database: attempt to write a readonly database [" + db_ + "]\n"}},
      {"a folder",
       [&] { mkdir(folder.c_str(), 0755); },
       [] {},
       folder,
       false,
       {"Can't open database: unable to open database file [" + folder + "]\n"}},
      {"not a database",
       [&] { std::ofstream(garbage) << std::string(4096, 'x'); },
       [] {},
       garbage,
       false,
       {"SQL error: file is not a database\n"}},
  };
  counters({{"198.51.100.40", 1000, 100}});
  // db_ changes with the cases, so the path of the good file is kept here.
  const std::string file = db_;
  ASSERT_EQ(capture(getCommand()), 0) << err_;  // the file's tables are up to date
  counters({{"198.51.100.40", 2000, 200}});
  // Counts the occurrences, since a message said twice is as wrong as one left out.
  const auto times = [](const std::string& text, const std::string& line) {
    int n = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
      ++n;
    }
    return n;
  };
  for (const bool messagesOnStandardError : {false, true}) {
    for (const Case& c : cases) {
      if (c.asNobody && geteuid() != 0) {
        continue;  // only root can take its rights away
      }
      const std::string what =
          std::string(c.name) + (messagesOnStandardError ? ", messages on standard error" : "");
      db_ = c.database;
      c.before();
      {
        // Lasts for the run only: the block closes before the fault is taken away and the checks
        // begin.
        const ScopedMessageStream messages(messagesOnStandardError ? stderr : stdout);
        EXPECT_EQ(capture(getCommand(), std::nullopt, false, c.asNobody), 1) << what;
      }
      c.after();
      // rows() reads through db_, so the good file must be back before the checks below.
      db_ = file;
      for (const std::string& line : c.lines) {
        // Expected are one on each stream with messages on standard output, and none here but one
        // on standard error with messages there.
        EXPECT_EQ(times(out_, line), messagesOnStandardError ? 0 : 1) << what << ": " << out_;
        EXPECT_EQ(times(err_, line), 1) << what << ": " << err_;
      }
      // The listing with 2000 and 200 is not stored under any of the faults, and the first reading
      // stays.
      EXPECT_EQ(rows(), std::vector<std::string>{"198.51.100.40|1000.0|100.0"}) << what;
    }
  }
}

TEST_F(LiveReadingTest, RowsCarryTheirDevicesAndTheDevicesAreStoredInTheSameTransaction) {
  pinClockForTesting(1772359200);
  const std::string hosts = dir_ + "/dnsmasq.conf";
  // One device with two addresses and a name, then a named host without a hardware address.
  std::ofstream(hosts) << "dhcp-host=02:00:00:00:00:01,198.51.100.40,[2001:db8::7],lanhost\n"
                          "dhcp-host=printer,198.51.100.41\n";
  staticHosts_ = StaticHostsFile{hosts, StaticHostForm::kDnsmasq};
  counters({{"198.51.100.40", 1000, 500},
            {"2001:db8::7", 3000, 0},
            {"198.51.100.41", 0, 0},
            {"198.51.100.42", 10, 20}});
  ASSERT_EQ(capture(getCommand()), 0) << err_;
  EXPECT_EQ(
      select("SELECT host, mac FROM bandwidthusage ORDER BY rowid;"),
      (std::vector<std::string>{"198.51.100.40|02:00:00:00:00:01", "2001:db8::7|02:00:00:00:00:01",
                                "198.51.100.41|", "198.51.100.42|"}));
  // The idle printer is not seen; an address without a hardware address is stored as none.
  EXPECT_EQ(select("SELECT address, mac, first_seen, last_seen FROM deviceaddresses ORDER BY "
                   "address;"),
            (std::vector<std::string>{"198.51.100.40|02:00:00:00:00:01|1772359200|1772359200",
                                      "198.51.100.42||1772359200|1772359200",
                                      "2001:db8::7|02:00:00:00:00:01|1772359200|1772359200"}));
  EXPECT_EQ(select("SELECT mac, name FROM devices;"),
            std::vector<std::string>{"02:00:00:00:00:01|lanhost"});

  // A device that cannot be stored keeps the whole reading out, rows and counters too.
  ASSERT_EQ(sqlite_files::exec(db_,
                               "CREATE TRIGGER refuse BEFORE UPDATE ON devices BEGIN "
                               "SELECT RAISE(ABORT, 'refused'); END;"),
            "");
  counters({{"198.51.100.40", 2000, 600},
            {"2001:db8::7", 3000, 0},
            {"198.51.100.41", 0, 0},
            {"198.51.100.42", 10, 20}});
  EXPECT_EQ(capture(getCommand()), 1);
  EXPECT_NE(err_.find("SQL error: refused"), std::string::npos) << err_;
  EXPECT_NE(err_.find("Reading not stored"), std::string::npos) << err_;
  // These are the four rows of the first reading, and the 1000 below is its counter: nothing of
  // the listing with 2000 and 600 remains.
  EXPECT_EQ(select("SELECT COUNT(*) FROM bandwidthusage;"), std::vector<std::string>{"4"});
  EXPECT_EQ(select("SELECT in_bytes FROM lastcounters WHERE host = '198.51.100.40';"),
            std::vector<std::string>{"1000"});
}

// The live reading under a medium that fails each write and each sync in turn (io_fault_fixture.h).
class LiveReadingFaultTest : public IoFaultTest {};

TEST_F(LiveReadingFaultTest, EveryFailedWriteOrSyncCostsTheRunAndNoByte) {
  const std::string listing = dir_ + "/listing.txt";
  auto counters = [&](long long base) {
    std::ofstream out(listing);
    out << "Chain vellumtap-traffic-all (1 references)\n"
           " pkts bytes target prot opt in out source destination\n";
    for (int host = 0; host < 5; ++host) {
      out << " 1 " << base * (host + 1) << " all -- * * 0.0.0.0/0 198.51.100." << 40 + host << "\n"
          << " 1 " << base * (host + 2) << " all -- * * 198.51.100." << 40 + host << " 0.0.0.0/0\n";
    }
  };
  LiveCaptureRequest request;
  request.database = path_;
  request.getCommand = "cat " + listing;
  const auto reading = [&] { return statusOf(mainInsertLatestStats(request)); };

  counters(1000);  // an earlier reading, stored whole
  ASSERT_EQ(quietly(reading), 0);
  // Kept as the state of the file, with one reading stored, before the faults.
  keepAsPristine();
  counters(2500);
  // The first reading stores 15000 in and 20000 out, and the gain since is 22500 and 30000. A
  // fault may neither drop part of that nor let it count twice, so the same sums hold for each
  // fault.
  everyFault(reading, [&](const std::string& what) {
    // 2500 x (1+2+3+4+5) in, 2500 x (2+3+4+5+6) out: the first reading and the gain since.
    EXPECT_EQ(value("SELECT SUM(in_mb) || ' ' || SUM(out_mb) FROM bandwidthusage;"),
              "37500.0 50000.0")
        << what;
    // No counter was reset here, so the rows of a host add up to its last counters and both tables
    // must give the same sums.
    EXPECT_EQ(value("SELECT SUM(in_bytes) || ' ' || SUM(out_bytes) FROM lastcounters;"),
              "37500 50000")
        << what;
  });
}

// Counters that a clear command has zeroed cannot be read again, so a write that fails after it
// loses the reading. The command runs only once everything the reading writes is in the file:
// what comes after it rewrites in place or syncs, which no full disk can stop.
TEST_F(LiveReadingFaultTest, ClearCommandRunsOnlyOnceNothingCanRunOutOfRoom) {
  const std::string listing = dir_ + "/listing.txt";
  const std::string cleared = dir_ + "/cleared";
  {
    std::ofstream out(listing);
    out << "Chain vellumtap-traffic-all (1 references)\n"
           " pkts bytes target prot opt in out source destination\n";
    // 1000 x (1 + 2 + ... + 100) makes 5050000 in, and half of that, 2525000, goes out: the sums
    // expected below.
    for (int host = 0; host < 100; ++host) {
      out << " 1 " << 1000 * (host + 1) << " all -- * * 0.0.0.0/0 198.51.100." << host << "\n"
          << " 1 " << 500 * (host + 1) << " all -- * * 198.51.100." << host << " 0.0.0.0/0\n";
    }
  }
  LiveCaptureRequest request;
  request.database = path_;
  request.getCommand = "cat " + listing;
  // Taken before the clear command is set, so the file starts out with rows and last counters that
  // are not zeroed.
  ASSERT_EQ(quietly([&] { return statusOf(mainInsertLatestStats(request)); }),
            0);  // the earlier reading
  keepAsPristine();
  request.clearCommand = "touch " + cleared;
  std::string errors;
  // Standard output is caught and dropped; standard error is kept in errors, to check that a loss
  // is reported.
  const auto reading = [&] {
    FdCapture out(STDOUT_FILENO);
    FdCapture err(STDERR_FILENO);
    const int status = statusOf(mainInsertLatestStats(request));
    out.text();
    errors = err.text();
    return status;
  };
  // A run without a fault measures how many writes and syncs there are to fail. It starts from the
  // same file as the failing runs, so that the numbers carry over to them.
  restorePristine();
  faulty_vfs::arm(0, 0);
  ASSERT_EQ(reading(), 0);
  const int writes = faulty_vfs::counts().writes;
  const int syncs = faulty_vfs::counts().syncs;
  const std::string sums = "SELECT SUM(in_mb) || ' ' || SUM(out_mb) FROM bandwidthusage;";
  int afterTheClear = 0;
  for (const bool failSync : {false, true}) {
    // Fails one write or sync per run, from the first to the last that the measured run made.
    for (int n = 1; n <= (failSync ? syncs : writes); ++n) {
      const std::string what = (failSync ? "sync " : "write ") + std::to_string(n);
      restorePristine();
      // The marker of an earlier run would make this one look as if it had cleared the counters.
      std::filesystem::remove(cleared);
      faulty_vfs::arm(failSync ? 0 : n, failSync ? n : 0, SQLITE_FULL);
      const int status = reading();
      // Fetched while the fault is still armed, ahead of the arm(0, 0) that ends it.
      const bool grows = faulty_vfs::counts().failedWriteGrows;
      faulty_vfs::arm(0, 0);
      ASSERT_EQ(status, 1) << what;
      // Without the marker the router's counters still hold their traffic, so the failure costs
      // nothing but this run.
      if (!std::filesystem::exists(cleared)) {
        EXPECT_EQ(value(sums), "5050000.0 2525000.0") << what << ": only the earlier reading";
        continue;
      }
      // From here on the counters are zeroed. A write or sync can still fail, but not for want of
      // room, and the message has to say that the traffic is gone.
      ++afterTheClear;
      EXPECT_FALSE(grows) << what << ": a write that needs room, after the counters were zeroed";
      EXPECT_NE(errors.find("the traffic of this reading is lost"), std::string::npos)
          << what << ": " << errors;
    }
  }
  // If no fault had fallen after the clear command, the two checks above would have been skipped
  // in each run and proved nothing.
  EXPECT_GT(afterTheClear, 0);  // the commit's last steps were failed too
}

}  // namespace
