#include "accounting/archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "accounting/listing_parser.h"
#include "listing_text.h"
#include "support/capture.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kHost = "198.51.100.10";

// The counters of a listing of the given hosts, as the parser gives them.
ListedCounters countersOf(const std::vector<RuleCounters>& hosts, int direction = UNKNOWN_DATA) {
  std::FILE* f = streamOf(listingText(hosts));
  ListingRead read = readListing(f, "listing", direction);
  std::fclose(f);
  return std::move(read.hosts);
}

// Every day of the window for one direction of a host, the days after its last reading as 0.
std::vector<Bytes> daysOf(const ListingFold& fold, const FoldedHost& host, bool incoming) {
  std::vector<Bytes> days = incoming ? host.in : host.out;
  days.resize(fold.days());
  return days;
}

const FoldedHost* hostIn(const ListingFold& fold, const std::string& name) {
  for (const FoldedHost& host : fold.hosts()) {
    if (host.host == name) {
      return &host;
    }
  }
  return nullptr;
}

// The reading before is the host's latest in that direction, whatever day it was taken on.
TEST(CounterGainTest, AReadingAgainstTheOneBefore) {
  struct Case {
    const char* name;
    Bytes before;
    Bytes reading;
    Bytes added;
  } const cases[] = {
      {"no reading before: whole", 0, 100, 100},
      {"growth: the difference", 100, 250, 150},
      {"lower: a reset, whole", 250, 40, 40},
      {"equal: nothing", 100, 100, 0},
      {"zero: nothing", 100, 0, 0},
      {"after a zero reading: whole", 0, 30, 30},
      {"negative reading: nothing", 100, -5, 0},
      {"after a negative reading: nothing", -5, 120, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(counterGain(c.reading, c.before), c.added) << c.name;
  }
}

// A listing's gain lands on its own day alone, and the days between stay 0.
TEST(ListingFoldTest, AListingChangesOnlyItsOwnDay) {
  ListingFold fold;
  fold.add(countersOf({{kHost, 10, 0}}), 20260301, INCOMING_DATA);
  fold.add(countersOf({{kHost, 50, 0}}), 20260306, INCOMING_DATA);
  ASSERT_EQ(fold.hosts().size(), 1u);
  EXPECT_EQ(daysOf(fold, fold.hosts()[0], true), (std::vector<Bytes>{10, 0, 0, 0, 0, 40}));
  EXPECT_EQ(daysOf(fold, fold.hosts()[0], false), (std::vector<Bytes>{0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(fold.hosts()[0].lastIn, 50);
}

TEST(ListingFoldTest, FirstListingFixesTheFirstDayAndLaterOnesFollow) {
  ListingFold fold;
  fold.add(countersOf({{kHost, 100, 10}}, INCOMING_DATA), 20260301, INCOMING_DATA);
  EXPECT_EQ(fold.window().first, 20260301u);
  EXPECT_EQ(fold.window().last, 20260301u);
  fold.add(countersOf({{kHost, 130, 10}, {"198.51.100.11", 50, 5}}, INCOMING_DATA), 20260303,
           INCOMING_DATA);
  EXPECT_EQ(fold.window().first, 20260301u);
  EXPECT_EQ(fold.window().last, 20260303u);
  EXPECT_EQ(fold.days(), 3u);
  const FoldedHost* a = hostIn(fold, kHost);
  ASSERT_NE(a, nullptr);
  // No listing on the 2nd: the 3rd is compared with the 1st's reading.
  EXPECT_EQ(daysOf(fold, *a, true), (std::vector<Bytes>{100, 0, 30}));
  EXPECT_EQ(a->lastIn, 130);
  const FoldedHost* b = hostIn(fold, "198.51.100.11");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(daysOf(fold, *b, true), (std::vector<Bytes>{0, 0, 50}));
}

TEST(ListingFoldTest, SameDayReadingsAddTheirDifferenceOrTheWholeAfterAReset) {
  ListingFold fold;
  for (Bytes in : {100, 250, 40, 90}) {
    fold.add(countersOf({{kHost, static_cast<double>(in), 0}}), 20260301, INCOMING_DATA);
  }
  EXPECT_EQ(fold.hosts()[0].lastIn, 90);
  fold.add(countersOf({{kHost, 120, 0}}), 20260302, INCOMING_DATA);
  // 100, +150, 40 after the reset, +50; then compared with the last reading of the day before.
  EXPECT_EQ(daysOf(fold, fold.hosts()[0], true), (std::vector<Bytes>{340, 30}));
}

// The summed reading is what later listings are compared with, and what they give in turn: 1.5M,
// then 1.8M the same day (+0.3M), 2.0M the next day (+0.2M), then a reset of both rules (0.3M,
// whole).
TEST(ListingFoldTest, SummedReadingsAreComparedWithTheSummedReadingBefore) {
  const auto rules = [](double a, double b) {
    return countersOf({{kHost, a, a / 10}, {kHost, b, b / 10}});
  };
  ListingFold fold;
  const struct {
    ListedCounters listing;
    DateValue day;
  } listings[] = {
      {rules(1000000, 500000), 20260301},
      {rules(1200000, 600000), 20260301},
      {rules(1300000, 700000), 20260302},
      {rules(100000, 200000), 20260303},
  };
  for (const auto& [listing, day] : listings) {
    fold.add(listing, day, INCOMING_DATA);
    fold.add(listing, day, OUTGOING_DATA);
  }
  const FoldedHost& h = fold.hosts()[0];
  EXPECT_EQ(daysOf(fold, h, true), (std::vector<Bytes>{1800000, 200000, 300000}));
  EXPECT_EQ(daysOf(fold, h, false), (std::vector<Bytes>{180000, 20000, 30000}));
  EXPECT_EQ(h.lastIn, 300000);
  EXPECT_EQ(h.lastOut, 30000);
}

// A listing dated before the window's first day (the other direction's listings may start
// earlier) widens the window backwards, and is compared with the host's latest reading in its
// direction like any other. Two days back, it was dropped with "#1 Invalid iday_index value
// [-2]"; one day back, it replaced the first day's figure.
TEST(ListingFoldTest, AnEarlierListingWidensTheWindowBackwards) {
  ListingFold fold;
  fold.add(countersOf({{kHost, 100, 0}}), 20260302, INCOMING_DATA);
  FdCapture err(STDERR_FILENO);
  fold.add(countersOf({{kHost, 0, 50}, {"198.51.100.11", 0, 7}}), 20260228, OUTGOING_DATA);
  fold.add(countersOf({{kHost, 0, 80}}), 20260302, OUTGOING_DATA);
  EXPECT_EQ(err.text(), "");
  EXPECT_EQ(fold.window().first, 20260228u);
  EXPECT_EQ(fold.window().last, 20260302u);
  ASSERT_EQ(fold.days(), 3u);
  const FoldedHost* a = hostIn(fold, kHost);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(daysOf(fold, *a, true), (std::vector<Bytes>{0, 0, 100}));
  EXPECT_EQ(daysOf(fold, *a, false), (std::vector<Bytes>{50, 0, 30}));
  const FoldedHost* b = hostIn(fold, "198.51.100.11");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(daysOf(fold, *b, false), (std::vector<Bytes>{7, 0, 0}));
}

// Listings of any day are counted, however far from the first: past the 91st day they were
// reported with "#1 Invalid iday_index value [91]" (a line per row) and left out.
TEST(ListingFoldTest, ListingsOfAnyDayAreCounted) {
  ListingFold fold;
  FdCapture err(STDERR_FILENO);
  fold.add(countersOf({{kHost, 100, 0}}), 20260301, INCOMING_DATA);
  fold.add(countersOf({{kHost, 500, 0}}), 20260531, INCOMING_DATA);            // day 91
  fold.add(countersOf({{"198.51.100.20", 300, 0}}), 20260601, INCOMING_DATA);  // day 92
  fold.add(countersOf({{kHost, 900, 0}}), 20270301, INCOMING_DATA);            // a year on
  EXPECT_EQ(err.text(), "");
  EXPECT_EQ(fold.days(), 366u);
  EXPECT_EQ(fold.window().last, 20270301u);
  const std::vector<UsageRow> totals = fold.hostTotals();
  ASSERT_EQ(totals.size(), 2u);
  EXPECT_EQ(totals[0].host, kHost);
  EXPECT_EQ(totals[0].inBytes, 900);
  EXPECT_EQ(totals[1].host, "198.51.100.20");
  EXPECT_EQ(totals[1].inBytes, 300);
  const FoldedHost* a = hostIn(fold, kHost);
  EXPECT_EQ(a->in[91], 400);
  EXPECT_EQ(a->in[365], 400);
}

// Any number of hosts, in the order they are first named, whatever order later listings name
// them in (past the 101st they were dropped).
TEST(ListingFoldTest, EveryHostIsKeptInTheOrderFirstNamed) {
  std::vector<RuleCounters> hosts;
  for (int i = 0; i < 300; ++i) {
    hosts.push_back({"198.51." + std::to_string(100 + i / 250) + "." + std::to_string(i % 250),
                     1000.0 + i, 10.0 + i});
  }
  ListingFold fold;
  fold.add(countersOf(hosts, INCOMING_DATA), 20260301, INCOMING_DATA);
  std::vector<RuleCounters> grown = hosts;
  for (RuleCounters& h : grown) {
    h.in += 5;
    h.out += 3;
  }
  grown.insert(grown.begin(), {"203.0.113.1", 0, 44});  // new on the second day
  std::reverse(grown.begin() + 1, grown.end());
  fold.add(countersOf(grown, INCOMING_DATA), 20260302, INCOMING_DATA);
  fold.add(countersOf(hosts, OUTGOING_DATA), 20260301, OUTGOING_DATA);
  fold.add(countersOf(grown, OUTGOING_DATA), 20260302, OUTGOING_DATA);
  const std::vector<UsageRow> totals = fold.hostTotals();
  ASSERT_EQ(totals.size(), 301u);
  for (std::size_t i = 0; i < 300; ++i) {
    EXPECT_EQ(totals[i].host, hosts[i].host);
    EXPECT_EQ(totals[i].inBytes, static_cast<Bytes>(hosts[i].in) + 5) << i;
    EXPECT_EQ(totals[i].outBytes, static_cast<Bytes>(hosts[i].out) + 3) << i;
  }
  EXPECT_EQ(totals[300].host, "203.0.113.1");
  EXPECT_EQ(totals[300].outBytes, 44);
}

// The rows an import stores: every host on every day of the window, days without traffic
// included, host by host.
TEST(ListingFoldTest, DayRowsCoverEveryHostAndDay) {
  ListingFold fold;
  fold.add(countersOf({{kHost, 100, 10}}), 20260227, INCOMING_DATA);
  fold.add(countersOf({{kHost, 100, 10}, {"198.51.100.11", 5, 1}}), 20260302, INCOMING_DATA);
  fold.add(countersOf({{kHost, 100, 10}}), 20260227, OUTGOING_DATA);
  fold.add(countersOf({{kHost, 100, 40}}), 20260301, OUTGOING_DATA);
  const std::vector<UsageRow> rows = fold.dayRows();
  const std::vector<std::string> days = {"2026-02-27", "2026-02-28", "2026-03-01", "2026-03-02"};
  ASSERT_EQ(rows.size(), 8u);
  const Bytes in[] = {100, 0, 0, 0, 0, 0, 0, 5};
  const Bytes out[] = {10, 0, 30, 0, 0, 0, 0, 0};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].day, days[i % 4]) << i;
    EXPECT_EQ(rows[i].host, i < 4 ? kHost : "198.51.100.11") << i;
    EXPECT_EQ(rows[i].inBytes, in[i]) << i;
    EXPECT_EQ(rows[i].outBytes, out[i]) << i;
  }
  EXPECT_TRUE(ListingFold().dayRows().empty());
  EXPECT_EQ(ListingFold().days(), 0u);
}

class ArchiveTest : public ::testing::Test {
 protected:
  // A listing of the one host with incoming counter `in` (outgoing in/10).
  void write(const std::string& name, double in) {
    // The temporary stream closes at the end of the statement, so the listing is complete on disk
    // before a scan.
    std::ofstream(dir_ + name) << listingText({{kHost, in, in / 10}});
  }

  bool scan(const char* start, const char* end, const char* prefix = "traffic_in_",
            int direction = INCOMING_DATA) {
    return foldSavedListings(dir_, prefix, direction, start, end, fold_);
  }

  // The host's days in, all of the window.
  std::vector<Bytes> daysIn(const char* host = kHost) const {
    const FoldedHost* found = hostIn(fold_, host);
    return found != nullptr ? daysOf(fold_, *found, true) : std::vector<Bytes>{};
  }
  std::vector<Bytes> daysOut(const char* host = kHost) const {
    const FoldedHost* found = hostIn(fold_, host);
    return found != nullptr ? daysOf(fold_, *found, false) : std::vector<Bytes>{};
  }
  Bytes totalIn(const char* host = kHost) const {
    const std::vector<Bytes> days = daysIn(host);
    return std::accumulate(days.begin(), days.end(), Bytes{0});
  }

  void startOver() {
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    fold_ = ListingFold();
  }

  TempDir temp_{"archive"};
  std::string dir_ = temp_.path() + "/";
  ListingFold fold_;
};

// Listings of one host, every file's counter distinct, around the range 25-26 April 2009.
const std::vector<std::pair<std::string, double>> kWorkedExample = {
    {"traffic_in_20090423120000", 60},
    {"traffic_in_20090424230000", 100},
    {"traffic_in_20090425000000", 110},
    {"traffic_in_20090425120000", 130},
    {"traffic_in_20090426000000", 150},
    {"traffic_in_20090427000000", 500},
    {"traffic_out_20090424230000", 7},
    {"traffic_in_2009", 1},
    {"traffic_in_", 1},
    {"other_20090425000000", 9},
};

// The newest listing before the range (100) gives the counters the range starts from: the 25th
// gained 30 (110, then 130), the 26th 20.
TEST_F(ArchiveTest, SelectsTheRangeAndSeedsFromTheNewestListingBeforeIt) {
  for (const auto& [name, in] : kWorkedExample) {
    write(name, in);
  }
  EXPECT_TRUE(scan("20090425", "20090426"));
  EXPECT_EQ(fold_.window().first, 20090425u);
  EXPECT_EQ(fold_.window().last, 20090426u);
  EXPECT_EQ(daysIn(), (std::vector<Bytes>{30, 20}));
  EXPECT_EQ(fold_.hosts().size(), 1u);
}

TEST_F(ArchiveTest, CreationOrderDoesNotMatter) {
  std::vector<std::pair<std::string, double>> files = kWorkedExample;
  for (int round = 0; round < 3; ++round) {
    startOver();
    if (round == 1) {
      std::reverse(files.begin(), files.end());
    } else if (round == 2) {
      std::rotate(files.begin(), files.begin() + 4, files.end());
    }
    for (const auto& [name, in] : files) {
      write(name, in);
    }
    scan("20090425", "20090426");
    EXPECT_EQ(daysIn(), (std::vector<Bytes>{30, 20})) << round;
    EXPECT_EQ(fold_.window().last, 20090426u) << round;
  }
}

TEST_F(ArchiveTest, NoListingAfterTheEndDayEvenWithoutAnEndDayListing) {
  for (const auto& [name, in] : kWorkedExample) {
    write(name, in);
  }
  scan("20090425", "20090425");
  EXPECT_EQ(fold_.window().last, 20090425u);
  EXPECT_EQ(totalIn(), 30);
  fold_ = ListingFold();
  write("traffic_in_20090428000000", 900);
  scan("20090426", "20090427");  // only the start and the end day have listings
  EXPECT_EQ(fold_.window().first, 20090426u);
  EXPECT_EQ(fold_.window().last, 20090427u);
  EXPECT_EQ(daysIn(), (std::vector<Bytes>{150 - 130, 500 - 150}));
}

TEST_F(ArchiveTest, PrefixIgnoresLetterCase) {
  for (const auto& [name, in] : kWorkedExample) {
    write(name, in);
  }
  scan("20090425", "20090426", "TRAFFIC_IN_");
  EXPECT_EQ(daysIn(), (std::vector<Bytes>{30, 20}));
}

TEST_F(ArchiveTest, NothingToReadLeavesTheFoldEmpty) {
  write("other_20090425000000", 9);
  EXPECT_TRUE(scan("20090425", "20090426"));
  EXPECT_TRUE(scan("20090425", "20090426", "traffic_out_", OUTGOING_DATA));
  EXPECT_TRUE(fold_.hosts().empty());
  EXPECT_FALSE(fold_.window().known());
  EXPECT_EQ(fold_.window().last, 0u);
}

// A router that was off for days still held its counters: the newest listing before the range
// gives them however old it is (from two days before, it was dropped with "#2 Invalid iday_index
// value [-2]" and the first day counted all 110 rather than 50).
TEST_F(ArchiveTest, NewestListingBeforeTheRangeSeedsItWhateverItsAge) {
  for (const char* before : {"traffic_in_20090424230000", "traffic_in_20090423120000",
                             "traffic_in_20090101000000", "traffic_in_20080425000000"}) {
    startOver();
    write("traffic_in_20080101000000", 5);  // older still: not the newest before the range
    write(before, 60);
    write("traffic_in_20090425000000", 110);
    FdCapture err(STDERR_FILENO);
    scan("20090425", "20090426");
    EXPECT_EQ(err.text(), "") << before;
    EXPECT_EQ(fold_.window().first, 20090425u) << before;
    EXPECT_EQ(fold_.window().last, 20090425u) << before;
    EXPECT_EQ(daysIn(), (std::vector<Bytes>{50})) << before;
  }
}

// Each listing is compared with the host's latest reading, however many days before it was
// taken. A day without a listing left its slot at 0, and the next day's first listing was
// compared with that 0: a router that was off for a day, or a weekend without listings, counted
// all its counter held.
TEST_F(ArchiveTest, EachListingIsComparedWithTheHostsLatestReadingWhateverItsAge) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, double>> listings;
    const char* end;
    std::vector<Bytes> days;
  } const cases[] = {
      {"a day without a listing",
       {{"20090425000000", 110}, {"20090425120000", 130}, {"20090427000000", 150}},
       "20090427",
       {130, 0, 20}},
      {"a weekend without listings",
       {{"20090424180000", 100}, {"20090427060000", 160}, {"20090427180000", 165}},
       "20090427",
       {100, 0, 0, 65}},
      {"a reset after the gap",
       {{"20090425000000", 130}, {"20090427000000", 40}},
       "20090427",
       {130, 0, 40}},
      {"a zero reading, then growth",
       {{"20090425000000", 130}, {"20090426000000", 0}, {"20090428000000", 150}},
       "20090428",
       {130, 0, 0, 150}},
      {"an unreadable day between",
       {{"20090425000000", 130}, {"20090426000000", -1}, {"20090427000000", 170}},
       "20090427",
       {130, 0, 40}},
  };
  for (const Case& c : cases) {
    startOver();
    for (const auto& [stamp, in] : c.listings) {
      if (in < 0) {
        std::ofstream(dir_ + "traffic_in_" + stamp) << "Chain cut short\n";
      } else {
        write("traffic_in_" + stamp, in);
      }
    }
    scan(c.listings.front().first.substr(0, 8).c_str(), c.end);
    EXPECT_EQ(daysIn(), c.days) << c.what;
  }
}

// Two rules of one host in one direction (one per protocol or port) are one reading, in the
// listing before the range (900), in the first one of the range (1050: no reset, as 1050 is
// above 900) and in the rest. Folded one after the other, the seed was the second rule alone
// (300).
TEST_F(ArchiveTest, RulesOfOneHostAreSummedInEveryListing) {
  const auto put = [&](const std::string& name, double a, double b) {
    std::ofstream(dir_ + name) << listingText({{kHost, a, b / 10}, {kHost, b, a / 10}});
  };
  put("traffic_in_20090423230000", 600, 300);
  put("traffic_in_20090425000000", 700, 350);
  put("traffic_in_20090425120000", 800, 400);
  put("traffic_in_20090426120000", 850, 450);
  scan("20090425", "20090426");
  EXPECT_EQ(daysIn(), (std::vector<Bytes>{1200 - 900, 100}));
  scan("20090425", "20090426", "traffic_in_", OUTGOING_DATA);
  EXPECT_EQ(daysOut(), (std::vector<Bytes>{120 - 90, 10}));
  EXPECT_EQ(daysIn(), (std::vector<Bytes>{1200 - 900, 100}));  // the other direction stays
}

// A listing that gives no rows has no readings: the day's next listing is compared with the
// reading of the day before, and the seeding waits until a listing has rows.
TEST_F(ArchiveTest, ListingsWithoutRowsDoNotCountAsSeen) {
  write("traffic_in_20090424230000", 100);
  fs::create_directory(dir_ + "traffic_in_20090425000000");  // cannot be read as a listing
  std::ofstream(dir_ + "traffic_in_20090425060000") << "";
  write("traffic_in_20090425120000", 130);
  std::ofstream(dir_ + "traffic_in_20090426000000") << "Chain cut short\n";
  write("traffic_in_20090426120000", 170);
  scan("20090425", "20090426");
  EXPECT_EQ(fold_.window().first, 20090425u);
  EXPECT_EQ(daysIn(), (std::vector<Bytes>{30, 40}));
}

// A range longer than 91 days is covered whole, quietly: the 92nd day was reported with
// "#1 Invalid iday_index value [91]" and its traffic left out.
TEST_F(ArchiveTest, RangeOfAnyLength) {
  write("traffic_in_20090101000000", 10);
  write("traffic_in_20090402000000", 30);  // day 91
  write("traffic_in_20091231000000", 75);  // day 363
  FdCapture err(STDERR_FILENO);
  scan("20090101", "20091231");
  EXPECT_EQ(err.text(), "");
  EXPECT_EQ(fold_.days(), 365u);
  EXPECT_EQ(totalIn(), 75);
  EXPECT_EQ(daysIn()[91], 20);
  EXPECT_EQ(daysIn()[364], 45);
}

// What cannot be scanned is said on standard error and folds nothing. A prefix and filter of
// any length are only a prefix and a filter (over 1023 characters they were refused): here the
// end day's listing is read.
TEST_F(ArchiveTest, RefusedInputsAreReportedAndFoldNothing) {
  write("traffic_in_20090425000000", 110);
  const std::string longFilter(1020, '2');
  struct Case {
    std::string path;
    const char* prefix;
    const char* start;
    bool scanned;
    const char* report;
  } const cases[] = {
      {dir_, "", "20090425", false,
       "In [ProcessTrafficByDirectionFlow] The incoming listings need a file-name prefix\n"},
      {"/nonexistent-vellumtap-dir/", "traffic_in_", "20090425", false,
       "Couldn't open the directory [/nonexistent-vellumtap-dir/]: No such file or directory\n"},
      {dir_, "traffic_in_", longFilter.c_str(), true, ""},
  };
  for (const Case& c : cases) {
    fold_ = ListingFold();
    FdCapture err(STDERR_FILENO);
    EXPECT_EQ(foldSavedListings(c.path, c.prefix, INCOMING_DATA, c.start, "20090425", fold_),
              c.scanned)
        << c.report;
    EXPECT_EQ(err.text(), c.report);
    EXPECT_EQ(fold_.hosts().empty(), !c.scanned) << c.report;
  }
  EXPECT_EQ(totalIn(), 110);
}

// Only the prefix followed by exactly 14 digits names a listing: a copy with anything after the
// stamp is neither read in the range nor taken for the listing before it.
TEST_F(ArchiveTest, OnlyThePrefixAndFourteenDigitsNameAListing) {
  for (const auto& [name, in] : kWorkedExample) {
    write(name, in);
  }
  for (const char* copy :
       {"traffic_in_20090425000000.bak", "traffic_in_20090425120000~", "traffic_in_200904251200001",
        "traffic_in_2009042512000x", "traffic_in_x20090425120000", "traffic_in_20090424230000.old",
        "traffic_in_20090424 30000"}) {
    write(copy, 900);
  }
  scan("20090425", "20090426");
  EXPECT_EQ(daysIn(), (std::vector<Bytes>{30, 20}));
}

// The listing before the range gives the counters the range starts from, per host and
// direction, unless the first listing of the range reads lower: the counter was reset in
// between (a reboot), so the range counts it whole. Here host .10 was reset (95 before, 20
// after, 145 by noon: 145 counted, where subtracting 95 gave 50); .11 was not (40, 50, 70: 30).
TEST_F(ArchiveTest, ResetBetweenTheListingBeforeTheRangeAndTheFirstInItCountsWhole) {
  auto put = [&](const std::string& name, double in10, double in11) {
    std::ofstream(dir_ + name) << listingText({{kHost, in10, 7}, {"198.51.100.11", in11, 0}});
  };
  put("traffic_in_20090424230000", 95, 40);
  put("traffic_in_20090425000000", 20, 50);
  put("traffic_in_20090425120000", 145, 70);
  scan("20090425", "20090425");
  ASSERT_EQ(fold_.hosts().size(), 2u);
  EXPECT_EQ(fold_.hosts()[0].host, kHost);
  EXPECT_EQ(fold_.hosts()[1].host, "198.51.100.11");
  EXPECT_EQ(daysIn(), (std::vector<Bytes>{145}));
  EXPECT_EQ(daysIn("198.51.100.11"), (std::vector<Bytes>{30}));

  // The outgoing direction is judged on its own: 7 then 7 is no reset.
  scan("20090425", "20090425", "traffic_in_", OUTGOING_DATA);
  EXPECT_EQ(daysOut(), (std::vector<Bytes>{0}));
  EXPECT_EQ(daysIn(), (std::vector<Bytes>{145}));
}

// A host missing from the first listing of the range still starts from its counter in the
// listing before the range. Named again the same day, as before; named first on a later day, it
// counted its whole counter (55), as the starting counters were taken off the first day alone.
TEST_F(ArchiveTest, StartingCountersHoldForHostsTheFirstListingLeavesOut) {
  std::ofstream(dir_ + "traffic_in_20090424230000")
      << listingText({{kHost, 95, 0}, {"198.51.100.11", 40, 0}, {"198.51.100.12", 40, 0}});
  std::ofstream(dir_ + "traffic_in_20090425000000") << listingText({{kHost, 95, 0}});
  std::ofstream(dir_ + "traffic_in_20090425120000")
      << listingText({{kHost, 100, 0}, {"198.51.100.11", 10, 0}});
  std::ofstream(dir_ + "traffic_in_20090426120000")
      << listingText({{kHost, 100, 0}, {"198.51.100.11", 12, 0}, {"198.51.100.12", 55, 0}});
  scan("20090425", "20090426");
  EXPECT_EQ(daysIn(), (std::vector<Bytes>{5, 0}));
  EXPECT_EQ(daysIn("198.51.100.11"), (std::vector<Bytes>{10, 2}));  // lower than 40: a reset
  EXPECT_EQ(daysIn("198.51.100.12"), (std::vector<Bytes>{0, 15}));
}

// A listing is read from any path the system opens: a folder path over 1023 characters was
// refused with "Path longer than 1023 characters".
TEST_F(ArchiveTest, SavedListingIsReadWhereverItLies) {
  write("listing.txt", 110);
  const std::optional<ListingRead> read =
      readSavedListing(dir_ + "listing.txt", "20090425120000", INCOMING_DATA);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->rows, 2);
  const ListedCounters want = {{kHost, 110, 0}};
  EXPECT_EQ(read->hosts, want);
  EXPECT_FALSE(readSavedListing(dir_ + "missing", "missing", INCOMING_DATA).has_value());

  std::string deep = dir_;
  while (deep.size() < 1100) {
    deep += std::string(200, 'd') + "/";
    ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
  }
  std::ofstream(deep + "traffic_in_20090425000000") << listingText({{kHost, 110, 11}});
  FdCapture err(STDERR_FILENO);
  EXPECT_TRUE(foldSavedListings(deep, "traffic_in_", INCOMING_DATA, "20090425", "20090425", fold_));
  EXPECT_EQ(err.text(), "");
  EXPECT_EQ(totalIn(), 110);
}

}  // namespace
