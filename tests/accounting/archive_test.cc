#include "accounting/archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "accounting/listing_parser.h"
#include "listing_text.h"
#include "support/capture.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kHost = "198.51.100.10";

class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override { clearTables(); }
  void TearDown() override {
    start_date = 0;
    end_date = 0;
    chBytesMeasurementUnitType = 'M';
  }

  void clearTables() {
    start_date = 0;
    end_date = 0;
    chBytesMeasurementUnitType = 'B';
    resetList(*usage_, MAX_CLIENTCOUNT);
    resetList(*init_, MAX_CLIENTCOUNT);
  }

  // A listing of the one host with incoming counter `in` (outgoing in/10).
  void write(const std::string& name, double in) {
    std::ofstream(dir_ + name) << listingText({{kHost, in, in / 10}});
  }

  void scan(const char* start, const char* end, const char* prefix = "traffic_in_") {
    ProcessTrafficByDirectionFlow(dir_.c_str(), prefix, INCOMING_DATA, start, end, *usage_, *init_);
  }

  const double* daysIn(const HostTable& table) const {
    return std::strcmp(table[0].ip, kHost) == 0 ? table[0].bytes_in : nullptr;
  }

  TempDir temp_{"archive"};
  std::string dir_ = temp_.path() + "/";
  std::unique_ptr<HostTable> usage_ = std::make_unique<HostTable>();
  std::unique_ptr<HostTable> init_ = std::make_unique<HostTable>();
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

TEST_F(ArchiveTest, SelectsTheRangeAndSeedsFromTheNewestListingBeforeIt) {
  for (const auto& [name, in] : kWorkedExample) {
    write(name, in);
  }
  scan("20090425", "20090426");
  EXPECT_EQ(start_date, 20090425u);
  EXPECT_EQ(end_date, 20090426u);
  const double* days = daysIn(*usage_);
  ASSERT_NE(days, nullptr);
  EXPECT_EQ(days[0], 130);  // 110 whole, then +20
  EXPECT_EQ(days[1], 20);   // 150 against the day before's last 130
  EXPECT_EQ(sumOf(usage_->at(0).bytes_in), 150);
  const double* seeded = daysIn(*init_);
  ASSERT_NE(seeded, nullptr);
  EXPECT_EQ(seeded[0], 100);
  EXPECT_EQ(sumOf(init_->at(0).bytes_in), 100);
}

TEST_F(ArchiveTest, CreationOrderDoesNotMatter) {
  std::vector<std::pair<std::string, double>> files = kWorkedExample;
  for (int round = 0; round < 3; ++round) {
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    clearTables();
    if (round == 1) {
      std::reverse(files.begin(), files.end());
    } else if (round == 2) {
      std::rotate(files.begin(), files.begin() + 4, files.end());
    }
    for (const auto& [name, in] : files) {
      write(name, in);
    }
    scan("20090425", "20090426");
    EXPECT_EQ(sumOf(usage_->at(0).bytes_in), 150) << round;
    EXPECT_EQ(init_->at(0).bytes_in[0], 100) << round;
    EXPECT_EQ(end_date, 20090426u) << round;
  }
}

TEST_F(ArchiveTest, NoListingAfterTheEndDayEvenWithoutAnEndDayListing) {
  for (const auto& [name, in] : kWorkedExample) {
    write(name, in);
  }
  scan("20090425", "20090425");
  EXPECT_EQ(end_date, 20090425u);
  EXPECT_EQ(sumOf(usage_->at(0).bytes_in), 130);
  clearTables();
  write("traffic_in_20090428000000", 900);
  scan("20090426", "20090427");  // only the start and the end day have listings
  EXPECT_EQ(end_date, 20090427u);
  EXPECT_EQ(sumOf(usage_->at(0).bytes_in), 150 + 350);
  EXPECT_EQ(init_->at(0).bytes_in[0], 130);
}

TEST_F(ArchiveTest, PrefixIgnoresLetterCase) {
  for (const auto& [name, in] : kWorkedExample) {
    write(name, in);
  }
  scan("20090425", "20090426", "TRAFFIC_IN_");
  EXPECT_EQ(sumOf(usage_->at(0).bytes_in), 150);
  EXPECT_EQ(init_->at(0).bytes_in[0], 100);
}

TEST_F(ArchiveTest, NothingToReadLeavesTheTablesEmpty) {
  write("other_20090425000000", 9);
  scan("20090425", "20090426");
  scan("20090425", "20090426", "traffic_out_");
  EXPECT_EQ(usage_->at(0).ip[0], '\0');
  EXPECT_EQ(init_->at(0).ip[0], '\0');
  EXPECT_EQ(start_date, 0u);
  EXPECT_EQ(end_date, 0u);
}

// A router that was off for days still held its counters: the newest listing before the range
// gives them however old it is (from two days before, it was dropped with "#2 Invalid iday_index
// value [-2]" and the first day counted all 110 rather than 50).
TEST_F(ArchiveTest, NewestListingBeforeTheRangeSeedsItWhateverItsAge) {
  for (const char* before : {"traffic_in_20090424230000", "traffic_in_20090423120000",
                             "traffic_in_20090101000000", "traffic_in_20080425000000"}) {
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    clearTables();
    write("traffic_in_20080101000000", 5);  // older still: not the newest before the range
    write(before, 60);
    write("traffic_in_20090425000000", 110);
    FdCapture err(STDERR_FILENO);
    scan("20090425", "20090426");
    EXPECT_EQ(err.text(), "") << before;
    EXPECT_EQ(start_date, 20090425u) << before;
    EXPECT_EQ(end_date, 20090425u) << before;
    const double* seeded = daysIn(*init_);
    ASSERT_NE(seeded, nullptr) << before;
    EXPECT_EQ(seeded[0], 60) << before;
    EXPECT_EQ(sumOf(init_->at(0).bytes_in), 60) << before;
    EXPECT_EQ(sumOf(usage_->at(0).bytes_in), 110) << before;  // a report subtracts the 60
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
    std::vector<double> days;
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
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    clearTables();
    for (const auto& [stamp, in] : c.listings) {
      if (in < 0) {
        std::ofstream(dir_ + "traffic_in_" + stamp) << "Chain cut short\n";
      } else {
        write("traffic_in_" + stamp, in);
      }
    }
    scan(c.listings.front().first.substr(0, 8).c_str(), c.end);
    const double* days = daysIn(*usage_);
    ASSERT_NE(days, nullptr) << c.what;
    for (std::size_t d = 0; d < c.days.size(); ++d) {
      EXPECT_EQ(days[d], c.days[d]) << c.what << ", day " << d;
    }
    EXPECT_EQ(sumOf(usage_->at(0).bytes_in), std::accumulate(c.days.begin(), c.days.end(), 0.0))
        << c.what;
  }
}

// Two rules of one host in one direction (one per protocol or port) are one reading, in the
// listing before the range, in the first one of the range (no reset: 1050 is above 900) and in
// the rest. Folded one after the other, the seed was the second rule alone (300).
TEST_F(ArchiveTest, RulesOfOneHostAreSummedInEveryListing) {
  const auto put = [&](const std::string& name, double a, double b) {
    std::ofstream(dir_ + name) << listingText({{kHost, a, b / 10}, {kHost, b, a / 10}});
  };
  put("traffic_in_20090423230000", 600, 300);
  put("traffic_in_20090425000000", 700, 350);
  put("traffic_in_20090425120000", 800, 400);
  put("traffic_in_20090426120000", 850, 450);
  scan("20090425", "20090426");
  EXPECT_EQ(init_->at(0).bytes_in[0], 900);
  EXPECT_EQ(usage_->at(0).bytes_in[0], 1200);
  EXPECT_EQ(usage_->at(0).bytes_in[1], 100);
  ProcessTrafficByDirectionFlow(dir_.c_str(), "traffic_in_", OUTGOING_DATA, "20090425", "20090426",
                                *usage_, *init_);
  EXPECT_EQ(init_->at(0).bytes_out[0], 90);
  EXPECT_EQ(init_->at(0).bytes_in[0], 900);  // the other direction's seed stays
  EXPECT_EQ(usage_->at(0).bytes_out[0], 120);
  EXPECT_EQ(usage_->at(0).bytes_out[1], 10);
}

// A listing that gives no rows has no readings: the day's next listing is compared with the
// reading of the day before, and the seeding waits until a listing has fixed the first day.
TEST_F(ArchiveTest, ListingsWithoutRowsDoNotCountAsSeen) {
  write("traffic_in_20090424230000", 100);
  fs::create_directory(dir_ + "traffic_in_20090425000000");  // cannot be read as a listing
  std::ofstream(dir_ + "traffic_in_20090425060000") << "";
  write("traffic_in_20090425120000", 130);
  std::ofstream(dir_ + "traffic_in_20090426000000") << "Chain cut short\n";
  write("traffic_in_20090426120000", 170);
  scan("20090425", "20090426");
  EXPECT_EQ(start_date, 20090425u);
  EXPECT_EQ(usage_->at(0).bytes_in[0], 130);
  EXPECT_EQ(usage_->at(0).bytes_in[1], 40);
  EXPECT_EQ(init_->at(0).bytes_in[0], 100);
}

TEST_F(ArchiveTest, RangeLongerThanTheDaySlots) {
  write("traffic_in_20090101000000", 10);
  write("traffic_in_20090402000000", 30);  // day 91
  FdCapture err(STDERR_FILENO);
  scan("20090101", "20091231");
  EXPECT_NE(err.text().find("In [ProcessIPTableRow] #1 Invalid iday_index value [91]"),
            std::string::npos);
  EXPECT_EQ(sumOf(usage_->at(0).bytes_in), 10);
}

TEST_F(ArchiveTest, RefusedInputsAreReportedAndAddNothing) {
  write("traffic_in_20090425000000", 110);
  const std::string longFilter(1020, '2');
  struct Case {
    const char* path;
    const char* prefix;
    const char* start;
    const char* report;
  } const cases[] = {
      {dir_.c_str(), "", "20090425",
       "In [ProcessTrafficByDirectionFlow] The incoming listings need a file-name prefix\n"},
      {dir_.c_str(), "traffic_in_", longFilter.c_str(),
       "In [ProcessTrafficByDirectionFlow] Prefix and date filter longer than 1023 characters "
       "[traffic_in_]\n"},
      {"/nonexistent-vellumtap-dir/", "traffic_in_", "20090425",
       "Couldn't open the directory [/nonexistent-vellumtap-dir/]: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    FdCapture err(STDERR_FILENO);
    ProcessTrafficByDirectionFlow(c.path, c.prefix, INCOMING_DATA, c.start, "20090425", *usage_,
                                  *init_);
    EXPECT_EQ(err.text(), c.report);
    EXPECT_EQ(usage_->at(0).ip[0], '\0');
    EXPECT_EQ(start_date, 0u);
  }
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
  EXPECT_EQ(usage_->at(0).bytes_in[0], 130);
  EXPECT_EQ(usage_->at(0).bytes_in[1], 20);
  EXPECT_EQ(init_->at(0).bytes_in[0], 100);
}

// The listing before the range gives the counters the range starts from, per host and
// direction, unless the first listing of the range reads lower: the counter was reset in
// between (a reboot), so the range counts it whole and starts from zero. Here host .10 was reset
// (95 before, 20 after, 145 by noon: 145 counted, where subtracting 95 gave 50); .11 was not.
TEST_F(ArchiveTest, ResetBetweenTheListingBeforeTheRangeAndTheFirstInItCountsWhole) {
  auto put = [&](const std::string& name, double in10, double in11) {
    std::ofstream(dir_ + name) << listingText({{kHost, in10, 7}, {"198.51.100.11", in11, 0}});
  };
  put("traffic_in_20090424230000", 95, 40);
  put("traffic_in_20090425000000", 20, 50);
  put("traffic_in_20090425120000", 145, 70);
  scan("20090425", "20090425");
  const data_t& reset = usage_->at(0);
  const data_t& steady = usage_->at(1);
  ASSERT_STREQ(reset.ip, kHost);
  ASSERT_STREQ(steady.ip, "198.51.100.11");
  EXPECT_EQ(reset.bytes_in[0], 145);
  EXPECT_EQ(steady.bytes_in[0], 70);
  // What a report or an import subtracts from the first day: nothing after the reset.
  EXPECT_EQ(init_->at(0).bytes_in[0], 0);
  EXPECT_EQ(init_->at(1).bytes_in[0], 40);

  // The outgoing direction is judged on its own: 7 then 7 is no reset.
  ProcessTrafficByDirectionFlow(dir_.c_str(), "traffic_in_", OUTGOING_DATA, "20090425", "20090425",
                                *usage_, *init_);
  EXPECT_EQ(init_->at(0).bytes_out[0], 7);
  EXPECT_EQ(init_->at(0).bytes_in[0], 0);
}

// A host missing from the first listing of the range keeps its starting counter; so does one
// whose counter did not move.
TEST_F(ArchiveTest, StartingCountersStayWithoutAReset) {
  std::ofstream(dir_ + "traffic_in_20090424230000")
      << listingText({{kHost, 95, 0}, {"198.51.100.11", 40, 0}});
  std::ofstream(dir_ + "traffic_in_20090425000000") << listingText({{kHost, 95, 0}});
  std::ofstream(dir_ + "traffic_in_20090425120000")
      << listingText({{kHost, 100, 0}, {"198.51.100.11", 10, 0}});
  scan("20090425", "20090425");
  EXPECT_EQ(init_->at(0).bytes_in[0], 95);
  EXPECT_EQ(init_->at(1).bytes_in[0], 40);
}

TEST_F(ArchiveTest, LogFileTakesItsDateFromTheNameAndRefusesLongPaths) {
  write("listing.txt", 110);
  const std::string path = dir_ + "listing.txt";
  EXPECT_EQ(ProcessLogFile("", "20090425120000", *usage_, INCOMING_DATA, 0, path.c_str()), 2);
  EXPECT_EQ(start_date, 20090425u);
  EXPECT_EQ(usage_->at(0).bytes_in[0], 110);

  EXPECT_EQ(ProcessLogFile(dir_.c_str(), "missing", *usage_, INCOMING_DATA, 0, nullptr), -1);
  const std::string longName(1024 - dir_.size(), 'x');
  FdCapture err(STDERR_FILENO);
  EXPECT_EQ(ProcessLogFile(dir_.c_str(), longName.c_str(), *usage_, INCOMING_DATA, 0, nullptr), -1);
  EXPECT_EQ(err.text().rfind("In [ProcessLogFile] Path longer than 1023 characters", 0), 0u);
}

}  // namespace
