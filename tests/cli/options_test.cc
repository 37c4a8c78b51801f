/*
 * These tests run command lines through readCommandType and readOptions, then check either the
 * Options that come back or the refusal that is raised. The fixture moves the process into a
 * temporary folder and pins the clock, so relative file names and date keywords resolve the same
 * way on each run. Accepted lines go through read() and are inspected by a function stored with
 * the case; refused lines go through refusal(), which turns the thrown ExitRequest into a status
 * and the captured error text. Most loops also take a folder() snapshot before and after, to show
 * that reading options leaves the disk as it was.
 */
#include "cli/options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "args.h"
#include "cli/exit.h"
#include "clock_fixture.h"
#include "support/capture.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Every case runs in a folder of its own holding a database, a listing and a listings folder, so
// that a refusal can be checked for leaving the folder exactly as it was.
class OptionsTest : public ::testing::Test {
 protected:
  // The cases name their files relatively, so the change of directory has to come first. ASSERT_EQ
  // leaves SetUp if it fails, which keeps the files below from being written into whatever
  // directory the test program was started in, and GoogleTest then skips the test body.
  void SetUp() override {
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    std::ofstream("u.db");
    std::ofstream("listing.txt") << "Chain c (1 references)\n";
    fs::create_directory("logs");
  }
  // The working directory belongs to the whole process, not to the fixture. It is left here
  // because TearDown runs before the members are destroyed, so the process no longer stands in the
  // folder when temp_ goes.
  void TearDown() override { EXPECT_EQ(chdir("/"), 0); }

  // The status comes from the exception and the text from standard error. A run that is not
  // refused keeps status 0, which matches no expected status in the tables, since those are 1 or
  // 102.
  struct Refusal {
    int status = 0;
    std::string err;
  };

  // The refusal of a command line; a run that is not refused fails the test.
  Refusal refusal(Args args) {
    // Both captures start before the first call, and the try block spans both calls, so a refusal
    // from either one is recorded the same way. Exceptions of other types are not caught here and
    // reach GoogleTest as failures.
    FdCapture err(STDERR_FILENO);
    FdCapture out(STDOUT_FILENO);
    Refusal result;
    try {
      const int type = readCommandType(args.argc(), args.argv());
      readOptions(type, args.argc(), args.argv());
      // ADD_FAILURE records the failure without leaving the function, so the captures are still
      // read and the caller gets a Refusal with status 0.
      ADD_FAILURE() << "not refused";
    } catch (const ExitRequest& exit) {
      result.status = exit.status;
    }
    result.err = err.text();
    // A refusal must keep standard output empty: a page, an export or an exposition may be
    // expected there, and an error text must not be mistaken for one.
    EXPECT_EQ(out.text(), "");
    return result;
  }

  // Args is taken by value because argv() is not const while the tables hold const cases. The
  // copy's pointers refer to its own strings, so the table entry cannot be altered through argv. A
  // refusal is not caught here and fails the test as an unexpected exception.
  Options read(Args args) {
    const int type = readCommandType(args.argc(), args.argv());
    return readOptions(type, args.argc(), args.argv());
  }

  // Lists everything below the folder as path:size, for comparison before and after a call. At the
  // start, listing.txt ends in ":23", its one line of 22 characters plus the line end, and u.db in
  // ":0". New, removed, renamed and resized entries change the list; contents and times are not
  // part of it.
  std::vector<std::string> folder() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      // Folders get a fixed 0 because file_size has no portable meaning for them and may throw.
      names.push_back(entry.path().string() + ":" +
                      std::to_string(fs::is_directory(entry) ? 0 : fs::file_size(entry)));
    }
    // Directory iteration has no specified order, so two snapshots can be compared only once
    // sorted.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Members are initialised in the order declared and dir_ reads temp_, so temp_ must stay first.
  // Destruction runs the other way, which releases the pinned clock before the folder.
  TempDir temp_{"options"};
  std::string dir_ = temp_.path();
  // The date expectations in these tests rest on this moment: today is 20260310, the current
  // period from the 5th began on 20260305, and last month is February 2026 with 28 days. Changing
  // it means recomputing them.
  PinnedLocalTime now_{"UTC", 2026, 3, 10, 12, 0};
};

TEST_F(OptionsTest, FlagsAndPositionalFallbacksGiveTheSameOptions) {
  struct Case {
    Args args;
    std::function<void(const Options&)> check;
  };
  // A value may come from a flag or from its position, and the two can be mixed, as in
  // flags=commandtype=2 followed by a bare new.db. Flag names match in either case while the chain
  // name keeps its own: FLAGS=IPTABLES-TRAFFICRULE-NAME=Lan.traffic-1 yields Lan.traffic-1. Type 6
  // does not take a bare word as its chain name, so "ignored" leaves the default in place.
  const std::vector<Case> cases = {
      {Args{"p", "3", "20260301", "20260302", "u.db"},
       [](const Options& o) {
         EXPECT_EQ(o.commandType, 3);
         EXPECT_EQ(o.range.start.text(), "20260301");
         EXPECT_EQ(o.range.end.text(), "20260302");
         EXPECT_EQ(o.database, "u.db");
         EXPECT_EQ(o.messages, stdout);
       }},
      {Args{"p", "flags=commandtype=4", "flags=database=u.db", "flags=startdate=20260301 22:15",
            "flags=enddate=today", "flags=sortby=host", "flags=filterby="},
       [](const Options& o) {
         EXPECT_EQ(o.range.start.text(), "20260301 22:15");
         EXPECT_EQ(o.range.end.text(), "20260310");
         // The fallback "-" differs from each expected value, so an absent option fails the
         // comparison with a readable message, and an absent option can be told from one that is
         // present but empty.
         EXPECT_EQ(o.customSortOrder.value_or("-"), "host");
         EXPECT_EQ(o.customFilter.value_or("-"), "");  // present, even empty
         EXPECT_EQ(o.messages, stderr);                // the page alone on standard output
       }},
      // A flag in a fallback's place is read as itself: no dates given means today.
      {Args{"p", "flags=commandtype=3", "flags=database=u.db"},
       [](const Options& o) {
         EXPECT_EQ(o.range.start.text(), "20260310");
         EXPECT_EQ(o.range.end.text(), "20260310");
         EXPECT_FALSE(o.customFilter.has_value());
       }},
      {Args{"p", "0", "20260301", "bw_startday=5", "logs", "in_", "out_"},
       [](const Options& o) {
         EXPECT_EQ(o.commandType, 0);
         // The 10th is past the 5th, so the period that began this month is the current one and
         // bw_startday=5 becomes 5 March.
         EXPECT_EQ(o.range.end.text(), "20260305");
         EXPECT_EQ(o.logPath, "logs/");  // a folder without its slash reads the same files
         EXPECT_EQ(o.incomingPrefix, "in_");
         EXPECT_EQ(o.outgoingPrefix, "out_");
         EXPECT_FALSE(o.importDatabase.has_value());
       }},
      {Args{"p", "flags=commandtype=1", "flags=logfile-incomingprefix=i",
            "flags=logfile-outgoingprefix=o", "flags=import=new.db", "flags=morehostinfo_append"},
       [](const Options& o) {
         // Without a folder on the command line the current directory is used, written with the
         // same closing slash that a given folder receives.
         EXPECT_EQ(o.logPath, "./");
         EXPECT_EQ(o.importDatabase.value_or("-"), "new.db");
         // The append flag alone switches on the additional host information as well as its
         // appending, so users need not give both flags. Showing only the host name stays off.
         EXPECT_EQ(o.display.bShowAdditionalHostInfo, 1);
         EXPECT_EQ(o.display.bShowAdditionalHostInfoAppend, 1);
         EXPECT_EQ(o.display.bShowHostnameOnly, 0);
       }},
      {Args{"p", "5", "20260301", "20260302", "u.db"},
       [](const Options& o) { EXPECT_EQ(o.database, "u.db"); }},
      {Args{"p", "flags=commandtype=2", "new.db", "flags=importdailyonly",
            "flags=purgeoldrecords=60", "flags=iptables-get-stats-cmd=cat listing.txt"},
       [](const Options& o) {
         // new.db is not in the folder and is still accepted: types 2 and 8 may name a database
         // that does not exist yet, whereas types 3 and 7 are refused for missing.db in the next
         // test. These two types also keep the name in live and dns, not in Options::database.
         EXPECT_EQ(o.live.database, "new.db");
         EXPECT_EQ(o.live.getCommand.value_or("-"), "cat listing.txt");
         EXPECT_FALSE(o.live.clearCommand.has_value());
         EXPECT_TRUE(o.live.dailyOnly);
         EXPECT_EQ(o.purgeDays.value_or(0), 60);
       }},
      {Args{"p", "7", "u.db", "flags=purgeoldrecords=0"},
       [](const Options& o) {
         EXPECT_EQ(o.database, "u.db");
         // Zero days means no purge, so the option comes back empty and callers need not treat 0
         // as a special number.
         EXPECT_FALSE(o.purgeDays.has_value());
       }},
      {Args{"p", "8", "new.db", "a.log,,b.log", "flags=dnsignorehosts=127.0.0.1",
            "flags=dnscombinewebsites=portal.example"},
       [](const Options& o) {
         EXPECT_EQ(o.dns.database, "new.db");
         // The list is split at each comma and the empty piece between two neighbouring commas is
         // kept, so "a.log,,b.log" gives three entries, not two.
         EXPECT_EQ(o.dns.logFiles, (std::vector<std::string>{"a.log", "", "b.log"}));
         EXPECT_EQ(o.dns.ignoreHosts, std::vector<std::string>{"127.0.0.1"});
         EXPECT_TRUE(o.dns.ignoreWebsites.empty());
         EXPECT_EQ(o.dns.combineWebsites, std::vector<std::string>{"portal.example"});
       }},
      {Args{"p", "flags=commandtype=9", "flags=database=u.db", "x", "y"},
       [](const Options& o) {
         // Types 9 and 10 take no positional dates.
         EXPECT_EQ(o.range.start.text(), "20260310");
         EXPECT_EQ(o.messages, stdout);
       }},
      {Args{"p", "-1", "listing.txt"},
       [](const Options& o) {
         // The word -1 starts with a dash yet is read as a command type, unlike --verbose, which
         // is refused as an unknown flag.
         EXPECT_EQ(o.testLogFile, "listing.txt");
         EXPECT_EQ(o.range.start.text(), "20260310");
       }},
      {Args{"p", "11", "u.db"},
       [](const Options& o) {
         EXPECT_EQ(o.database, "u.db");
         EXPECT_FALSE(o.metricsFile.has_value());
         EXPECT_EQ(o.messages, stderr);  // the exposition alone on standard output
       }},
      {Args{"p", "flags=commandtype=11", "flags=database=u.db", "flags=metrics-file=logs/u.prom"},
       [](const Options& o) {
         EXPECT_EQ(o.metricsFile.value_or("-"), "logs/u.prom");
         // Once the metrics go to a file, standard output is free again and the messages return to
         // it.
         EXPECT_EQ(o.messages, stdout);
       }},
      {Args{"p", "2", "u.db", "flags=metrics-file=u.prom"},
       [](const Options& o) { EXPECT_EQ(o.metricsFile.value_or("-"), "u.prom"); }},
      {Args{"p", "6", "ignored"},
       [](const Options& o) { EXPECT_EQ(o.setup.chainName, "vellumtap-traffic-all"); }},
      {Args{"p", "6", "FLAGS=IPTABLES-TRAFFICRULE-NAME=Lan.traffic-1"},
       [](const Options& o) { EXPECT_EQ(o.setup.chainName, "Lan.traffic-1"); }},
  };
  for (const Case& c : cases) {
    // The snapshot is taken anew for each case, so a file left behind by one case fails that case
    // and not the ones after it.
    const std::vector<std::string> before = folder();
    c.check(read(c.args));
    EXPECT_EQ(folder(), before);  // reading opens and creates nothing
  }
}

TEST_F(OptionsTest, MistakesAreRefusedBeforeAnythingIsTouched) {
  // One character more than the 1023 that a flag's value may have.
  const std::string longValue(1024, 'v');
  struct Case {
    Args args;
    const char* says;
    // The refusals of type 6 in these tables end with 102; those of the other types end with 1,
    // hence the default.
    int status = 1;
  };
  // Several cases sit just past a limit: a name of 29 characters where 28 are allowed, day 32,
  // 24:00, type 12, and 29 February in a year without one. An empty flags=database= is not filled
  // from the bare word after it. The command "touch ran" would create a file if it were run, so
  // pairing it with a mistake in another flag shows that all flags are checked before a command
  // starts.
  const std::vector<Case> cases = {
      {Args{"p", "flags=commandtype=3", "flags=databse=good.db"},
       "unknown flag [flags=databse=good.db]; did you mean flags=database=?"},
      {Args{"p", "flags=commandtype=3", "flags=startdat=20260301", "flags=database=u.db"},
       "did you mean flags=startdate=?"},
      {Args{"p", "2", "u.db", "flags=importdaly"}, "did you mean flags=importdailyonly?"},
      {Args{"p", "--verbose"}, "unknown flag [--verbose]"},
      {Args{"p", "flags=commandtype=99"}, "[99] is no command type"},
      {Args{"p", "flags=commandtype=abc"}, "[abc] is no command type"},
      {Args{"p", "u.db", "20260301"}, "[u.db] is no command type"},
      {Args{"p", "3", "2026-03-01", "20260302", "u.db"},
       "flags=startdate= needs a date of the form YYYYMMDD"},
      {Args{"p", "3", "20261340", "20261341", "u.db"}, "not [20261340]: no such calendar day"},
      {Args{"p", "3", "20260229", "20260301", "u.db"}, "not [20260229]"},
      {Args{"p", "3", "yesterday", "today", "u.db"}, "not [yesterday]"},
      {Args{"p", "4", "20260301 24:00", "20260302", "u.db"},
       "not [20260301 24:00]: no such time of day"},
      {Args{"p", "3", "20260302", "20260301", "u.db"},
       "the range runs backwards: flags=startdate= [20260302] is after flags=enddate= "
       "[20260301]"},
      {Args{"p", "3", "20260301 22:15", "20260301 22:00", "u.db"}, "the range runs backwards"},
      {Args{"p", "5", "20260302", "20260301", "u.db"}, "the range runs backwards"},
      {Args{"p", "0", "20260301 22:15", "20260302", "logs", "i", "o"},
       "command type 0 counts whole days"},
      {Args{"p", "5", "20260301", "20260302 01:00", "u.db"}, "command type 5 counts whole days"},
      {Args{"p", "3", "bw_startday=0", "today", "u.db"},
       "bw_startday= takes a day of the month from 1 to 31"},
      {Args{"p", "3", "bw_startday=32", "today", "u.db"}, "bw_startday= takes a day"},
      {Args{"p", "3", "20260301", "20260302", "missing.db"},
       "database [missing.db] does not exist"},
      {Args{"p", "9", "flags=database=logs"}, "database [logs] is a folder"},
      {Args{"p", "10"}, "command type 10 needs a database: flags=database=FILE"},
      {Args{"p", "7", "missing.db"}, "database [missing.db] does not exist"},
      {Args{"p", "-1", "missing.txt"}, "cannot read the listing [missing.txt]"},
      {Args{"p", "-1"}, "command type -1 needs a listing"},
      {Args{"p", "0", "20260301", "20260302", "nofolder", "i", "o"},
       "cannot open the listings folder [nofolder/]"},
      {Args{"p", "1", "20260301", "20260302", "logs", "i"}, "both listing prefixes are needed"},
      {Args{"p", "0", "20260301", "20260302", "logs", "i", "o", "flags=import=no/dir/u.db"},
       "the folder of database [no/dir/u.db] does not exist"},
      {Args{"p", "2"}, "command type 2 needs a database"},
      {Args{"p", "2", "flags=database=", "x"}, "command type 2 needs a database"},
      {Args{"p", "2", "logs"}, "database [logs] is a folder"},
      {Args{"p", "2", "u.db", "flags=purgeoldrecords=12days"},
       "flags=purgeoldrecords= needs a number of days, not [12days]"},
      {Args{"p", "2", "u.db", "flags=iptables-get-stats-cmd=touch ran",
            "flags=iptables-clear-stats-cmd=" + longValue},
       "the value of flags=iptables-clear-stats-cmd= is longer than 1023 characters"},
      {Args{"p", "flags=commandtype=12"},
       "[12] is no command type: flags=commandtype=N takes N from -1 to 11"},
      {Args{"p", "11"}, "command type 11 needs a database: flags=database=FILE"},
      {Args{"p", "11", "missing.db"}, "database [missing.db] does not exist"},
      {Args{"p", "11", "u.db", "flags=metrics-file="}, "flags=metrics-file= needs a file name"},
      {Args{"p", "11", "u.db", "flags=metrics-file=logs"}, "metrics file [logs] is a folder"},
      {Args{"p", "2", "u.db", "flags=metrics-file=nofolder/u.prom",
            "flags=iptables-get-stats-cmd=touch ran"},
       "the folder of metrics file [nofolder/u.prom] does not exist"},
      {Args{"p", "8", "u.db"}, "command type 8 needs the logs to import"},
      {Args{"p", "8", "flags=dnslogfile=a.log"}, "command type 8 needs a database"},
      {Args{"p", "6", "flags=iptables-trafficrule-name=x; rm -rf ."},
       "needs a chain name of 1 to 28", 102},
      {Args{"p", "6", "flags=iptables-trafficrule-name=" + std::string(29, 'c')},
       "needs a chain name", 102},
      {Args{"p", "6", "flags=iptables-trafficrule-name=" + longValue}, "is longer than 1023", 102},
      {Args{"p", "6", "flags=iptables-trafficrule-name=-j"}, "needs a chain name", 102},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> before = folder();
    const Refusal r = refusal(c.args);
    EXPECT_EQ(r.status, c.status) << c.says;
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // the prefix.
    EXPECT_EQ(r.err.rfind("vellumtap: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // Exactly one line end means one message per refusal: the first mistake stops the reading, and
    // no second complaint follows it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(folder(), before) << c.says;
    EXPECT_FALSE(fs::exists("ran"));
  }
}

TEST_F(OptionsTest, ReportFlagsAndPeriodKeywords) {
  struct Case {
    Args args;
    std::function<void(const Options&)> check;
  };
  // The words device, csv and auto are accepted in any mix of cases, while date keywords are not:
  // ThisMonth is refused further down. A chart needs type 4 together with flags=perday, so the
  // accepted cases with a chart carry both.
  const std::vector<Case> cases = {
      {Args{"p", "3", "20260301", "20260302", "u.db"},
       [](const Options& o) {
         EXPECT_FALSE(o.perDay);
         EXPECT_FALSE(o.chart);
         EXPECT_EQ(o.format, ExportFormat::kNone);
         EXPECT_EQ(o.units, AmountUnits::kMegabytes);
         EXPECT_FALSE(o.byDevice);
       }},
      // By device goes with every other report flag of 3 and 4.
      {Args{"p", "4", "20260301", "20260302", "u.db", "flags=by=Device", "flags=perday",
            "flags=chart", "flags=units=auto"},
       [](const Options& o) {
         EXPECT_TRUE(o.byDevice);
         EXPECT_TRUE(o.chart);
       }},
      {Args{"p", "3", "flags=database=u.db", "flags=by=device", "flags=format=json"},
       [](const Options& o) {
         EXPECT_TRUE(o.byDevice);
         EXPECT_EQ(o.format, ExportFormat::kJson);
       }},
      {Args{"p", "4", "20260301", "20260302", "u.db", "flags=perday", "flags=chart",
            "FLAGS=UNITS=Auto"},
       [](const Options& o) {
         EXPECT_TRUE(o.perDay);
         EXPECT_TRUE(o.chart);
         EXPECT_EQ(o.units, AmountUnits::kAuto);
         EXPECT_EQ(o.messages, stderr);
       }},
      // An export keeps standard output for itself, whichever form the type would print.
      {Args{"p", "3", "flags=database=u.db", "flags=format=CSV", "flags=perday"},
       [](const Options& o) {
         EXPECT_EQ(o.format, ExportFormat::kCsv);
         EXPECT_TRUE(o.perDay);
         EXPECT_EQ(o.messages, stderr);
       }},
      {Args{"p", "10", "flags=database=u.db", "flags=format=json"},
       [](const Options& o) { EXPECT_EQ(o.format, ExportFormat::kJson); }},
      {Args{"p", "9", "flags=database=u.db", "flags=format=csv"},
       [](const Options& o) { EXPECT_EQ(o.messages, stderr); }},
      {Args{"p", "0", "20260301", "20260302", "logs", "i", "o", "flags=units=auto"},
       [](const Options& o) { EXPECT_EQ(o.units, AmountUnits::kAuto); }},
      {Args{"p", "-1", "listing.txt", "flags=units=auto"},
       [](const Options& o) { EXPECT_EQ(o.units, AmountUnits::kAuto); }},
      // 10 March 2026: the period from the 5th before the current one, and February.
      {Args{"p", "3", "lastperiod=5", "lastperiodend=5", "u.db"},
       [](const Options& o) {
         // The current period began on 5 March, so the one before it runs from 5 February to 4
         // March.
         EXPECT_EQ(o.range.start.text(), "20260205");
         EXPECT_EQ(o.range.end.text(), "20260304");
       }},
      {Args{"p", "4", "flags=startdate=lastperiod=31", "flags=enddate=lastperiodend=31",
            "flags=database=u.db"},
       [](const Options& o) {
         // February has no 31st, so the current period began on its last day, the 28th. The period
         // before therefore runs from 31 January to 27 February.
         EXPECT_EQ(o.range.start.text(), "20260131");
         EXPECT_EQ(o.range.end.text(), "20260227");
       }},
      {Args{"p", "3", "lastmonth", "lastmonth", "u.db"},
       [](const Options& o) {
         // The same word gives two dates: as a start it is the first day of the month, as an end
         // the last.
         EXPECT_EQ(o.range.start.text(), "20260201");
         EXPECT_EQ(o.range.end.text(), "20260228");
       }},
      {Args{"p", "9", "flags=startdate=thismonth", "flags=enddate=thismonth",
            "flags=database=u.db"},
       [](const Options& o) {
         EXPECT_EQ(o.range.start.text(), "20260301");
         // The end lies three weeks after the pinned day, so a range may reach into the future.
         EXPECT_EQ(o.range.end.text(), "20260331");
       }},
  };
  for (const Case& c : cases) {
    c.check(read(c.args));
  }

  // Some flags are refused for their value and others for the command type or the flags beside
  // them; a chart with flags=format=json fails even though type 4 and flags=perday are present. In
  // the last case the two keywords are swapped: the start becomes 4 March and the end 5 February,
  // so the range is backwards. No case here is of type 6, so the loop expects status 1 throughout.
  const std::vector<std::pair<Args, std::string>> refusals = {
      {Args{"p", "0", "20260301", "20260302", "logs", "i", "o", "flags=perday"},
       "flags=perday works with command types 3 and 4, not 0"},
      {Args{"p", "9", "flags=database=u.db", "flags=perday"}, "flags=perday works with"},
      {Args{"p", "4", "20260301", "20260302", "u.db", "flags=chart"},
       "flags=chart draws the days of an HTML report: command type 4 with flags=perday"},
      {Args{"p", "3", "20260301", "20260302", "u.db", "flags=chart", "flags=perday"},
       "flags=chart draws"},
      {Args{"p", "4", "20260301", "20260302", "u.db", "flags=chart", "flags=perday",
            "flags=format=json"},
       "flags=chart draws"},
      {Args{"p", "3", "20260301", "20260302", "u.db", "flags=format=xml"},
       "flags=format= takes csv or json, not [xml]"},
      {Args{"p", "3", "20260301", "20260302", "u.db", "flags=format="}, "takes csv or json"},
      {Args{"p", "1", "20260301", "20260302", "logs", "i", "o", "flags=format=csv"},
       "flags=format= works with command types 3, 4, 9 and 10, not 1"},
      {Args{"p", "3", "20260301", "20260302", "u.db", "flags=units=GB"}, "flags=units= takes auto"},
      {Args{"p", "10", "flags=database=u.db", "flags=units=auto"},
       "flags=units= works with the bandwidth reports"},
      {Args{"p", "3", "20260301", "20260302", "u.db", "flags=units=auto", "flags=format=csv"},
       "flags=units=auto is for the console and HTML reports"},
      {Args{"p", "3", "20260301", "20260302", "u.db", "flags=by=host"},
       "flags=by= takes device (the report is per host without it), not [host]"},
      {Args{"p", "4", "20260301", "20260302", "u.db", "flags=by="}, "flags=by= takes device"},
      {Args{"p", "9", "flags=database=u.db", "flags=by=device"},
       "flags=by=device works with command types 3 and 4, not 9"},
      {Args{"p", "11", "flags=database=u.db", "flags=by=device"},
       "flags=by=device works with command types 3 and 4, not 11"},
      {Args{"p", "0", "20260301", "20260302", "logs", "i", "o", "flags=by=device"},
       "flags=by=device works with command types 3 and 4, not 0"},
      {Args{"p", "3", "lastperiod=0", "lastperiodend=0", "u.db"},
       "flags=startdate= [lastperiod=0]: lastperiod= takes a day of the month from 1 to 31"},
      {Args{"p", "3", "lastperiod=5", "lastperiodend=32", "u.db"},
       "flags=enddate= [lastperiodend=32]: lastperiodend= takes a day"},
      {Args{"p", "3", "ThisMonth", "today", "u.db"}, "not [ThisMonth]"},
      {Args{"p", "3", "lastperiodend=5", "lastperiod=5", "u.db"}, "the range runs backwards"},
  };
  for (const auto& [args, says] : refusals) {
    const std::vector<std::string> before = folder();
    const Refusal r = refusal(args);
    EXPECT_EQ(r.status, 1) << says;
    EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
    EXPECT_EQ(folder(), before) << says;
  }
}

// The part after the name's equals sign plays no role in the search, and neither does upper or
// lower case. The suggestion ends in "=" when the flag takes a value. No command type is given in
// these lines, so an unknown flag is reported ahead of a missing type.
TEST_F(OptionsTest, NearestFlagIsFoundByItsNameAlone) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"flags=databse=x", "flags=database="},
      {"FLAGS=ENDATE=20260301", "flags=enddate="},
      {"flags=hostnameonly", "flags=hostname_only"},
      {"flags=dnslogfiles=a,b", "flags=dnslogfile="},
      {"--versoin", "--version"},
      {"flags=fromat=csv", "flags=format="},
      {"flags=per_day", "flags=perday"},
  };
  for (const auto& [typed, meant] : cases) {
    // The question mark is part of the searched text, so a longer flag name that merely begins
    // with the expected one does not pass.
    EXPECT_NE(refusal(Args{"p", typed}).err.find("did you mean " + meant + "?"), std::string::npos)
        << typed;
  }
}

}  // namespace

TEST_F(OptionsTest, FirewallAndStaticHostsFlagsForReadingsAndTheSetUpOnly) {
  // The two forms are told apart by content, not by file name. In the file named dhcp the "config
  // host" section comes after another section, so the search must go beyond the first lines.
  std::ofstream("hosts.conf") << "# dnsmasq\ndhcp-host=02:00:00:00:00:01,198.51.100.10\n";
  std::ofstream("dhcp")
      << "config dnsmasq\n\noption x 1\nconfig host\n\toption ip '198.51.100.10'\n";
  // A valid-looking line that belongs to neither form, for the refusal below.
  std::ofstream("neither") << "address=/example/198.51.100.1\n";
  fs::create_directory("folder");
  struct Case {
    Args args;
    std::function<void(const Options&)> check;
  };
  const std::vector<Case> cases = {
      {Args{"p", "2", "u.db", "flags=firewall=nft"},
       [](const Options& o) {
         EXPECT_EQ(o.live.firewall, Firewall::kNft);
         EXPECT_FALSE(o.live.staticHosts.has_value());
       }},
      {Args{"p", "2", "u.db", "FLAGS=FIREWALL=IPTables", "flags=static-hosts=dhcp"},
       [](const Options& o) {
         EXPECT_EQ(o.live.firewall, Firewall::kIptables);
         EXPECT_EQ(o.live.staticHosts->path, "dhcp");
         EXPECT_EQ(o.live.staticHosts->form, StaticHostForm::kOpenWrt);
       }},
      // A user's own listing with hardware addresses from a named file.
      {Args{"p", "2", "u.db", "flags=iptables-get-stats-cmd=cat listing.txt",
            "flags=static-hosts=hosts.conf"},
       [](const Options& o) {
         // Static hosts may accompany a user's own listing command, and the firewall then stays
         // unset. Naming a firewall together with such a command is refused below, because both
         // say where the listing comes from.
         EXPECT_FALSE(o.live.firewall.has_value());
         EXPECT_EQ(o.live.staticHosts->form, StaticHostForm::kDnsmasq);
       }},
      {Args{"p", "6", "flags=firewall=nft", "flags=static-hosts=hosts.conf"},
       [](const Options& o) {
         // Type 6 stores these choices in setup and type 2 in live, so a check has to look in the
         // part that belongs to its type.
         EXPECT_EQ(o.setup.firewall, Firewall::kNft);
         EXPECT_EQ(o.setup.staticHosts->form, StaticHostForm::kDnsmasq);
       }},
      {Args{"p", "6"},
       [](const Options& o) {
         // An omitted firewall stays empty instead of receiving a default, which lets later code
         // tell "not chosen" from an explicit choice.
         EXPECT_FALSE(o.setup.firewall.has_value());
         EXPECT_FALSE(o.setup.staticHosts.has_value());
       }},
  };
  for (const Case& c : cases) {
    // Taken after the extra files above were written, so they belong to both snapshots.
    const std::vector<std::string> before = folder();
    c.check(read(c.args));
    EXPECT_EQ(folder(), before);
  }

  struct Refused {
    Args args;
    const char* says;
    int status = 1;
  };
  // The folder stands for a path that exists but cannot be read as a file, and it gets the same
  // message as a missing one. With nft a chain name is refused rather than ignored.
  const std::vector<Refused> refused = {
      {Args{"p", "3", "flags=database=u.db", "flags=firewall=nft"},
       "works with command types 2 and 6, not 3"},
      {Args{"p", "11", "u.db", "flags=static-hosts=hosts.conf"},
       "works with command types 2 and 6, not 11"},
      {Args{"p", "2", "u.db", "flags=firewall=pf"}, "takes nft or iptables, not [pf]"},
      {Args{"p", "6", "flags=firewall="}, "takes nft or iptables, not []", 102},
      {Args{"p", "2", "u.db", "flags=firewall=nft", "flags=iptables-get-stats-cmd=touch ran"},
       "give one of them"},
      {Args{"p", "6", "flags=firewall=nft", "flags=iptables-trafficrule-name=lan"},
       "nft counts in a table of its own", 102},
      {Args{"p", "6", "flags=static-hosts=missing"}, "cannot read the static hosts file [missing]",
       102},
      {Args{"p", "2", "u.db", "flags=static-hosts=folder"},
       "cannot read the static hosts file [folder]"},
      {Args{"p", "6", "flags=static-hosts=neither"},
       "holds neither \"config host\" sections (OpenWrt's /etc/config/dhcp) nor dhcp-host= lines",
       102},
      {Args{"p", "2", "u.db", "flags=static-hosts="}, "needs a file with"},
  };
  for (const Refused& c : refused) {
    const std::vector<std::string> before = folder();
    const Refusal r = refusal(c.args);
    EXPECT_EQ(r.status, c.status) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(folder(), before) << c.says;
    EXPECT_FALSE(fs::exists("ran"));
  }
}
