#include "accounting/listing_parser.h"

#include "accounting/listing_rows.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "listing_text.h"
#include "support/capture.h"

namespace {

constexpr const char* kDay1 = "traffic_in_20260301120000";
constexpr const char* kDay2 = "traffic_in_20260302120000";
constexpr const char* kDay3 = "traffic_in_20260303120000";

const std::string kHeader =
    "Chain vellumtap-traffic-all (1 references)\n"
    "    pkts      bytes target     prot opt in     out     source               destination\n";

// A listing saved from a real chain, as tests/fixtures/listings holds it.
std::string fixture(const char* name) {
  std::ifstream in(std::string(VELLUMTAP_SOURCE_DIR "/tests/fixtures/listings/") + name,
                   std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ListingParserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    start_date = 0;
    end_date = 0;
    chBytesMeasurementUnitType = 'B';
    resetList(*table_, MAX_CLIENTCOUNT);
  }
  void TearDown() override {
    start_date = 0;
    end_date = 0;
    chBytesMeasurementUnitType = 'M';
  }

  int parse(const std::string& text, const char* name, int direction = UNKNOWN_DATA,
            int newDate = 0) {
    std::FILE* f = streamOf(text);
    const int rows = ProcessIPTablesOutput(f, name, *table_, direction, newDate);
    std::fclose(f);
    return rows;
  }

  const data_t* host(const char* ip) const {
    for (const data_t& h : *table_) {
      if (std::strcmp(h.ip, ip) == 0) {
        return &h;
      }
    }
    return nullptr;
  }

  int hostCount() const {
    int n = 0;
    while (n < MAX_CLIENTCOUNT && (*table_)[static_cast<std::size_t>(n)].ip[0] != '\0') {
      ++n;
    }
    return n;
  }

  std::unique_ptr<HostTable> table_ = std::make_unique<HostTable>();
};

TEST_F(ListingParserTest, DirectionDecidesWhichRowsCount) {
  struct Case {
    int direction;
    double in, out;
  } const cases[] = {
      {UNKNOWN_DATA, 812, 305},
      {INCOMING_DATA, 812, 0},
      {OUTGOING_DATA, 0, 305},
  };
  for (const Case& c : cases) {
    SetUp();
    EXPECT_EQ(parse(listingText({{"198.51.100.10", 812, 305}}), kDay1, c.direction), 2);
    const data_t* h = host("198.51.100.10");
    ASSERT_NE(h, nullptr) << c.direction;
    EXPECT_EQ(h->bytes_in[0], c.in) << c.direction;
    EXPECT_EQ(h->bytes_out[0], c.out) << c.direction;
    EXPECT_EQ(hostCount(), 1);
  }
}

TEST_F(ListingParserTest, AnyAddressForms) {
  const std::string text = kHeader +
                           "1 100 all -- * * ANYWHERE 198.51.100.1\n"
                           "1 200 all -- * * anywhere 198.51.100.2\n"
                           "1 300 all -- * * 0.0.0.0 198.51.100.3\n"
                           "1 400 all -- * * 198.51.100.4 Anywhere\n"
                           "1 500 all -- * * 198.51.100.5 203.0.113.9\n"
                           "1 600 all -- * * 0.0.0.0/0 0.0.0.0/0\n";
  EXPECT_EQ(parse(text, kDay1), 6);
  EXPECT_EQ(host("198.51.100.1")->bytes_in[0], 100);
  EXPECT_EQ(host("198.51.100.2")->bytes_in[0], 200);
  EXPECT_EQ(host("198.51.100.3")->bytes_in[0], 300);
  EXPECT_EQ(host("198.51.100.4")->bytes_out[0], 400);
  // Between two specific addresses: the source's outgoing traffic.
  EXPECT_EQ(host("198.51.100.5")->bytes_out[0], 500);
  EXPECT_EQ(host("203.0.113.9"), nullptr);
  EXPECT_EQ(hostCount(), 5);
}

// Chain listings as the firewall tools print them with -vnx: rules with and without a target,
// with options and comments after the destination, an interface name with dots, an inverted
// protocol, and (ip6tables of older releases) a blank opt column. Source and destination are
// found by column, so every counter lands on its own host.
TEST_F(ListingParserTest, RowsAreReadByColumnWhateverTheirTargetOptionsOrComment) {
  struct Counters {
    const char* host;
    double in, out;
  };
  struct Case {
    const char* file;
    int rows;
    std::vector<Counters> hosts;
  } const cases[] = {
      {"iptables.txt",
       7,
       {{"198.51.100.10", 8120, 3050},
        {"198.51.100.11", 700, 500},
        {"198.51.100.12", 51469, 300},
        {"198.51.100.13", 0, 200}}},
      {"ip6tables.txt",
       6,
       {{"2001:db8::10", 8120, 3050}, {"2001:db8::11", 700, 500}, {"2001:db8::12", 51469, 300}}},
      {"ip6tables-blank-opt.txt",
       6,
       {{"2001:db8::10", 8120, 3050}, {"2001:db8::11", 700, 500}, {"2001:db8::12", 51469, 300}}},
  };
  for (const Case& c : cases) {
    const std::string text = fixture(c.file);
    ASSERT_FALSE(text.empty()) << c.file;
    for (int direction : {UNKNOWN_DATA, INCOMING_DATA, OUTGOING_DATA}) {
      SetUp();
      FdCapture err(STDERR_FILENO);
      EXPECT_EQ(parse(text, kDay1, direction), c.rows) << c.file;
      EXPECT_EQ(err.text(), "") << c.file;
      int seen = 0;
      for (const Counters& h : c.hosts) {
        const double in = direction == OUTGOING_DATA ? 0 : h.in;
        const double out = direction == INCOMING_DATA ? 0 : h.out;
        const data_t* found = host(h.host);
        if (in == 0 && out == 0) {
          EXPECT_EQ(found, nullptr) << c.file << " " << h.host << " " << direction;
          continue;
        }
        ++seen;
        ASSERT_NE(found, nullptr) << c.file << " " << h.host << " " << direction;
        EXPECT_EQ(found->bytes_in[0], in) << c.file << " " << h.host;
        EXPECT_EQ(found->bytes_out[0], out) << c.file << " " << h.host;
      }
      EXPECT_EQ(hostCount(), seen) << c.file << " " << direction;
    }
  }
}

// A line after the header that is not a rule row (its first two fields are not counters, or it
// ends before its destination) is passed over with one line on standard error, however long it
// is; blank lines are passed over quietly. The rows around it are read as usual.
TEST_F(ListingParserTest, LinesWithoutTheRowShapeArePassedOverWithOneLineEach) {
  const std::string text = kHeader +
                           "1 100 all -- * * 0.0.0.0/0 198.51.100.1\n"
                           "\n"
                           "Chain other (0 references)\n"
                           "1 abc all -- * * 0.0.0.0/0 198.51.100.2\n"
                           "1 200 all -- * * 0.0.0.0/0\n" +
                           std::string(5000, '\x01') + "\n" +
                           "  \t \n"
                           "1 12abc all -- * * 0.0.0.0/0 198.51.100.3\n"
                           "1 300 RETURN all -- * * 0.0.0.0/0 198.51.100.4 /* last */\n";
  FdCapture err(STDERR_FILENO);
  EXPECT_EQ(parse(text, kDay1), 2);
  const std::string report = err.text();
  EXPECT_EQ(report,
            "vellumtap: traffic_in_20260301120000 line 5 is not a rule row, passed over: [Chain "
            "other (0 references)]\n"
            "vellumtap: traffic_in_20260301120000 line 6 is not a rule row, passed over: [1 abc "
            "all -- * * 0.0.0.0/0 198.51.100.2]\n"
            "vellumtap: traffic_in_20260301120000 line 7 is not a rule row, passed over: [1 200 "
            "all -- * * 0.0.0.0/0]\n"
            "vellumtap: traffic_in_20260301120000 line 8 is not a rule row, passed over: ["
            "????????????????????????????????????????????????????????????...]\n"
            "vellumtap: traffic_in_20260301120000 line 10 is not a rule row, passed over: [1 "
            "12abc all -- * * 0.0.0.0/0 198.51.100.3]\n");
  EXPECT_EQ(hostCount(), 2);
  ASSERT_NE(host("198.51.100.1"), nullptr);
  ASSERT_NE(host("198.51.100.4"), nullptr);
  EXPECT_EQ(host("198.51.100.1")->bytes_in[0], 100);
  EXPECT_EQ(host("198.51.100.4")->bytes_in[0], 300);
}

TEST_F(ListingParserTest, FirstListingFixesDayZeroAndLaterOnesFollow) {
  parse(listingText({{"198.51.100.10", 100, 10}}), kDay1, INCOMING_DATA);
  EXPECT_EQ(start_date, 20260301u);
  EXPECT_EQ(end_date, 20260301u);
  parse(listingText({{"198.51.100.10", 130, 10}, {"198.51.100.11", 50, 5}}), kDay3, INCOMING_DATA,
        1);
  EXPECT_EQ(start_date, 20260301u);
  EXPECT_EQ(end_date, 20260303u);
  const data_t* a = host("198.51.100.10");
  EXPECT_EQ(a->bytes_in[0], 100);
  EXPECT_EQ(a->bytes_in[1], 0);
  EXPECT_EQ(a->bytes_in[2], 30);  // no listing on day 1: compared with day 0's reading
  EXPECT_EQ(a->previous_bytes_in[2], 130);
  EXPECT_EQ(host("198.51.100.11")->bytes_in[2], 50);
}

TEST_F(ListingParserTest, SameDayReadingsAddTheirDifferenceOrTheWholeAfterAReset) {
  for (double in : {100.0, 250.0, 40.0, 90.0}) {
    parse(listingText({{"198.51.100.10", in, 0}}), kDay1, INCOMING_DATA);
  }
  parse(listingText({{"198.51.100.10", 120, 0}}), kDay2, INCOMING_DATA, 1);
  const data_t* h = host("198.51.100.10");
  EXPECT_EQ(h->bytes_in[0], 340);
  EXPECT_EQ(h->bytes_in[1], 30);  // compared with the last reading of the day before
  EXPECT_EQ(h->previous_bytes_in[0], 90);
}

// A host may have several rules in one direction (one per protocol or port). Their counters are
// summed into the listing's one reading of that host and direction, whatever their order and
// whatever comes between them; folded one after the other, a lower second counter passed for a
// reset (1,000,000 then 500,000 gave 1,500,000) and a higher one for growth (1,000,000).
TEST_F(ListingParserTest, RulesOfOneHostAndDirectionAreSummed) {
  struct Case {
    const char* what;
    std::string rows;
    double in, out;
  } const cases[] = {
      {"higher rule first",
       "1 1000000 all -- * * 0.0.0.0/0 198.51.100.10 tcp dpt:80\n"
       "1 500000 all -- * * 0.0.0.0/0 198.51.100.10 udp dpt:53\n",
       1500000, 0},
      {"lower rule first",
       "1 500000 all -- * * 0.0.0.0/0 198.51.100.10\n"
       "1 1000000 all -- * * 0.0.0.0/0 198.51.100.10\n",
       1500000, 0},
      {"equal rules",
       listingText({{"198.51.100.10", 40, 5}, {"198.51.100.10", 40, 5}}).substr(kHeader.size()), 80,
       10},
      {"other hosts between",
       "1 300 all -- * * 0.0.0.0/0 198.51.100.10\n"
       "1 7 all -- * * 0.0.0.0/0 198.51.100.11\n"
       "1 60 all -- * * 198.51.100.10 0.0.0.0/0\n"
       "1 400 all -- * * 0.0.0.0/0 198.51.100.10\n"
       "1 50 all -- * * 198.51.100.10 0.0.0.0/0\n"
       "1 100 all -- * * 0.0.0.0/0 198.51.100.10\n",
       800, 110},
      {"a zero rule",
       "1 0 all -- * * 0.0.0.0/0 198.51.100.10\n1 90 all -- * * 0.0.0.0/0 198.51.100.10\n", 90, 0},
      {"one host written two ways",
       "1 300 all -- * * ::/0 2001:db8::10\n1 400 all -- * * ::/0 2001:DB8:0:0::10\n", 700, 0},
  };
  for (const Case& c : cases) {
    for (const std::string& text : {kHeader + c.rows, kHeader + c.rows + std::string(40000, ' ')}) {
      SetUp();
      parse(text, kDay1);
      const data_t* h =
          host(c.rows.find("2001") != std::string::npos ? "2001:db8::10" : "198.51.100.10");
      ASSERT_NE(h, nullptr) << c.what;
      EXPECT_EQ(h->bytes_in[0], c.in) << c.what;
      EXPECT_EQ(h->bytes_out[0], c.out) << c.what;
      EXPECT_EQ(h->last_bytes_in, c.in) << c.what;
    }
  }
}

// The summed reading is what later listings are compared with, and what they give in turn: 1.5M,
// then 1.8M the same day (+0.3M), 2.0M the next day (+0.2M), then a reset of both rules (0.3M,
// whole).
TEST_F(ListingParserTest, SummedReadingsAreComparedWithTheSummedReadingBefore) {
  const auto rules = [](double a, double b) {
    return listingText({{"198.51.100.10", a, a / 10}, {"198.51.100.10", b, b / 10}});
  };
  parse(rules(1000000, 500000), "traffic_in_20260301060000", UNKNOWN_DATA);
  parse(rules(1200000, 600000), "traffic_in_20260301120000", UNKNOWN_DATA);
  parse(rules(1300000, 700000), kDay2, UNKNOWN_DATA, 1);
  parse(rules(100000, 200000), kDay3, UNKNOWN_DATA, 1);
  const data_t* h = host("198.51.100.10");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->bytes_in[0], 1800000);
  EXPECT_EQ(h->bytes_in[1], 200000);
  EXPECT_EQ(h->bytes_in[2], 300000);
  EXPECT_EQ(h->bytes_out[0], 180000);
  EXPECT_EQ(h->bytes_out[1], 20000);
  EXPECT_EQ(h->bytes_out[2], 30000);
  EXPECT_EQ(h->previous_bytes_in[1], 2000000);
  EXPECT_EQ(h->last_bytes_out, 30000);
}

// nft's named counters reach the row rules one by one through apply, as fields: two counters of
// one host and direction in one reading are summed like two rules of a listing.
TEST_F(ListingParserTest, RowsAppliedAsFieldsAreSummedToo) {
  for (const auto& [first, second] : {std::pair{"1000000", "500000"}, {"500000", "1000000"}}) {
    SetUp();
    ListingRows rows(kDay1, *table_, UNKNOWN_DATA, 0);
    rows.apply(RowText{first, "0.0.0.0/0", "2001:db8::10"});
    rows.apply(RowText{"700", "2001:db8::10", "0.0.0.0/0"});
    rows.apply(RowText{second, "0.0.0.0/0", "2001:DB8::10"});
    const data_t* h = host("2001:db8::10");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->bytes_in[0], 1500000) << first;
    EXPECT_EQ(h->bytes_out[0], 700) << first;
  }
}

TEST_F(ListingParserTest, ListingBeforeTheRangeReplacesItsReading) {
  start_date = 20260302;
  parse(listingText({{"198.51.100.10", 100, 0}}), "traffic_in_20260301080000", INCOMING_DATA, 1);
  parse(listingText({{"198.51.100.10", 160, 0}}), "traffic_in_20260301230000", INCOMING_DATA, 1);
  EXPECT_EQ(host("198.51.100.10")->bytes_in[0], 160);
}

TEST_F(ListingParserTest, DayIndexOutsideTheSlotsIsReportedAndNothingStored) {
  parse(listingText({{"198.51.100.10", 100, 0}}), kDay1, INCOMING_DATA);
  struct Case {
    const char* name;
    std::vector<RuleCounters> hosts;
    const char* report;
  } const cases[] = {
      {"traffic_in_20260531000000",
       {{"198.51.100.10", 500, 0}},
       "In [ProcessIPTableRow] #1 Invalid iday_index value [91]\n"},
      {"traffic_in_20260227000000",
       {{"198.51.100.10", 500, 0}},
       "In [ProcessIPTableRow] #1 Invalid iday_index value [-2]\n"},
      {"traffic_in_20260601000000",
       {{"198.51.100.20", 500, 0}},
       "In [ProcessIPTableRow] #2 Invalid iday_index value [92]\n"},
  };
  for (const Case& c : cases) {
    FdCapture err(STDERR_FILENO);
    EXPECT_EQ(parse(listingText(c.hosts), c.name, INCOMING_DATA, 1), 2);
    EXPECT_EQ(err.text().rfind(c.report, 0), 0u) << c.name;
  }
  EXPECT_EQ(sumOf(host("198.51.100.10")->bytes_in), 100);
  EXPECT_EQ(hostCount(), 1);
  EXPECT_EQ(end_date, 20260301u);
}

TEST_F(ListingParserTest, ListingDateComesFromTheLastFourteenCharacters) {
  struct Case {
    const char* name;
    DateValue date;
  } const cases[] = {
      {"traffic_in_20260301120000", 20260301},
      {"20260301120000", 20260301},
      {"/tmp/x/TRAFFIC_20091231235959", 20091231},
      {"traffic_in_20260301120000.bak", 3011200},
      {"0301120000", 0},
      {"2026030112000", 0},
      {"", 0},
      {nullptr, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(listingDateOf(c.name), c.date) << (c.name ? c.name : "null");
  }
}

TEST_F(ListingParserTest, ShortNameIsReadWithDateZero) {
  EXPECT_EQ(parse(listingText({{"198.51.100.10", 100, 7}}), "short"), 2);
  EXPECT_EQ(start_date, 0u);
  EXPECT_EQ(host("198.51.100.10")->bytes_in[0], 100);
}

TEST_F(ListingParserTest, FullTableIgnoresFurtherHostsButCountsTheirRows) {
  std::vector<RuleCounters> hosts;
  for (int i = 0; i < MAX_CLIENTCOUNT + 5; ++i) {
    hosts.push_back({"198.51.100." + std::to_string(i), 1000.0 + i, 0});
  }
  EXPECT_EQ(parse(listingText(hosts), kDay1), 2 * (MAX_CLIENTCOUNT + 5));
  EXPECT_EQ(hostCount(), MAX_CLIENTCOUNT);
  EXPECT_EQ(host("198.51.100.0")->bytes_in[0], 1000);
  EXPECT_EQ(host("198.51.100.100")->bytes_in[0], 1100);
  EXPECT_EQ(host("198.51.100.101"), nullptr);
}

TEST_F(ListingParserTest, HeaderRules) {
  const std::string rows = "1 100 all -- * * 0.0.0.0/0 198.51.100.10\n";
  struct Case {
    const char* what;
    std::string text;
    int rows;
  } const cases[] = {
      {"no header", rows + rows, 0},
      {"header in capitals", "pkts bytes DESTINATION\n" + rows, 0},
      {"empty stream", "", 0},
      {"header only", kHeader, 0},
      {"header without line end", "source destination", 0},
      {"header after other lines", "garbage\n\n" + kHeader + rows, 1},
      {"header after a 100 KB line", std::string(100000, 'x') + "\n" + kHeader + rows, 1},
      {"long header, its tail not read as rows",
       std::string(1500, ' ') + "destination " + std::string(2000, 'z') + " 1 2 3 4 5 6 7 8\n" +
           rows,
       1},
      {"stream ends inside a row", kHeader + rows + "1 100 all -- * * 0.0.0.0/0", 1},
      {"rows after a blank line", kHeader + "\n" + rows, 1},
      {"row without line end", kHeader + "1 100 all -- * * 0.0.0.0/0 198.51.100.10", 1},
  };
  for (const Case& c : cases) {
    SetUp();
    FdCapture err(STDERR_FILENO);  // a row cut short is reported
    EXPECT_EQ(parse(c.text, kDay1), c.rows) << c.what;
    EXPECT_EQ(hostCount(), c.rows > 0 ? 1 : 0) << c.what;
  }
}

TEST_F(ListingParserTest, LongTokensAreCutButHostTextsAreNot) {
  const std::string host45 = "ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255";  // the longest
  const std::string host46 = "198.51.100.100/32" + std::string(29, 'x');
  const std::string text =
      kHeader + "1 100 all -- * * ::/0 " + host45 + "\n" + "1 200 all -- * * 0.0.0.0/0 " + host46 +
      "\n" + "1 123456789012345678901234567890 all -- * * 0.0.0.0/0 198.51.100.2\n" + "1 300 " +
      std::string(100000, 'p') + " -- * * 0.0.0.0/0 198.51.100.3\n" + "1 400 all -- * * " +
      std::string(100000, 's') + " 198.51.100.4\n";
  EXPECT_EQ(parse(text, kDay1, INCOMING_DATA), 5);
  EXPECT_EQ(host("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff")->bytes_in[0], 100);  // canonical
  EXPECT_EQ(hostCount(), 4);
  EXPECT_DOUBLE_EQ(host("198.51.100.2")->bytes_in[0], 123456789012345678901234.0);
  EXPECT_EQ(host("198.51.100.3")->bytes_in[0], 300);
  EXPECT_EQ(host("198.51.100.4")->bytes_in[0], 400);  // a long source only has to say "not any"
}

TEST_F(ListingParserTest, HostTextWithANulIsRefused) {
  std::string text = kHeader + "1 100 all -- * * 0.0.0.0/0 198.51.100.1";
  text += '\0';
  text += "0\n1 200 all -- * * 0.0.0.0/0 198.51.100.2\n";
  EXPECT_EQ(parse(text, kDay1), 2);
  EXPECT_EQ(host("198.51.100.1"), nullptr);
  EXPECT_EQ(host("198.51.100.2")->bytes_in[0], 200);
}

// Without -x the counters are printed short, with a scale letter, and a fraction before it where
// the tool prints one. Anything else in a counter column makes the line no rule row.
TEST_F(ListingParserTest, CountersWithScaleLettersFractionsAndUnits) {
  struct Case {
    const char* packets;
    const char* bytes;
    double counted;  // -1: the line is passed over
  } const cases[] = {
      {"1", "12K", 12288},
      {"2K", "3M", 3145728},
      {"1", "1.5M", 1572864},
      {"1.2K", "1.5M", 1572864},
      {"1", "2.25k", 2304},
      {"1", "0.5G", 536870912},
      {"1", "1.5m", 1572864},
      {"1", "2097152", 2097152},
      {"1", "1.5", -1},
      {"1", ".5M", -1},
      {"1", "1.M", -1},
      {"1", "1.5.5M", -1},
      {"1", "1,5M", -1},
      {"1", "1.5MB", -1},
      {"1", "1e3", -1},
      {"1", "-5", -1},
      {"1.", "100", -1},
      {"1", "1.5MM", -1},
      {"1", "12345678901.75K", 12641975195392},
  };
  for (const Case& c : cases) {
    for (const std::string& pad : {std::string(), std::string(40000, ' ')}) {
      SetUp();
      const std::string text =
          kHeader + c.packets + " " + c.bytes + " all -- * * 0.0.0.0/0 198.51.100.1\n" + pad;
      FdCapture err(STDERR_FILENO);
      const int rows = parse(text, kDay1);
      const data_t* h = host("198.51.100.1");
      if (c.counted < 0) {
        EXPECT_EQ(rows, 0) << c.bytes;
        EXPECT_EQ(h, nullptr) << c.bytes;
        EXPECT_NE(err.text().find("is not a rule row"), std::string::npos) << c.bytes;
      } else {
        EXPECT_EQ(rows, 1) << c.packets << " " << c.bytes;
        ASSERT_NE(h, nullptr) << c.packets << " " << c.bytes;
        EXPECT_EQ(h->bytes_in[0], c.counted) << c.bytes;
        EXPECT_EQ(err.text(), "") << c.bytes;
      }
    }
  }
  SetUp();
  chBytesMeasurementUnitType = 'M';
  parse(kHeader +
            "1 2097152 all -- * * 0.0.0.0/0 198.51.100.4\n1 1.5M all -- * * 0.0.0.0/0 "
            "198.51.100.5\n",
        kDay1);
  EXPECT_EQ(host("198.51.100.4")->bytes_in[0], 2);
  EXPECT_EQ(host("198.51.100.5")->bytes_in[0], 1.5);
}

TEST_F(ListingParserTest, RowWithoutAHostTextTakesNoSlot) {
  ipt_data_t row;
  resetIPT(row);
  std::strcpy(row.sBytes, "100");
  std::strcpy(row.sSource, "0.0.0.0/0");
  ProcessIPTableRow(kDay1, INCOMING_DATA, row, *table_, 0);
  std::strcpy(row.sSource, "");
  ProcessIPTableRow(kDay1, UNKNOWN_DATA, row, *table_, 0);
  EXPECT_EQ(hostCount(), 0);
  EXPECT_EQ(start_date, 0u);
}

// A listing that fits one read is parsed from memory at once, a longer one as it streams in.
// Blanks appended to a listing change none of its tokens but push it onto the streaming path, so
// each text here must give the same rows, table and range both ways.
TEST_F(ListingParserTest, WholeAndStreamedListingsReadAlike) {
  const std::string rows = listingText({{"198.51.100.10", 812, 305}, {"198.51.100.11", 9, 8}});
  std::string withNul = kHeader + "1 100 all -- * * 0.0.0.0/0 198.51.100.1";
  withNul += '\0';
  withNul += "0\n1 7 all -- * * 0.0.0.0/0 198.51.100.2\n";
  std::string tabsAndFeeds = rows;
  for (char& c : tabsAndFeeds) {
    c = c == ' ' ? "\t\v\f\r "[static_cast<std::size_t>(&c - tabsAndFeeds.data()) % 5] : c;
  }
  std::string hundredHosts;
  {
    std::vector<RuleCounters> hosts;
    for (int i = 0; i < 100; ++i) {
      hosts.push_back({"198.51.100." + std::to_string(i), 1e6 * i, 1e3 * i});
    }
    hundredHosts = listingText(hosts);
  }
  const std::string tokens63 = std::string(63, '7');
  const std::string tokens64 = std::string(64, '7');
  struct Case {
    const char* what;
    std::string text;
  } const cases[] = {
      {"plain listing", rows},
      {"a full table", hundredHosts},
      {"other blanks", tabsAndFeeds},
      {"NUL inside a host text", withNul},
      {"no header", "1 100 all -- * * 0.0.0.0/0 198.51.100.10\n"},
      {"header without line end", "source destination"},
      {"header after garbage", "garbage\n\n" + rows},
      {"header is the last line", rows.substr(0, rows.find('\n', 50) + 1)},
      {"stream ends inside a row", rows + "1 100 all -- * *"},
      {"row without line end", kHeader + "1 100 all -- * * 0.0.0.0/0 198.51.100.3"},
      {"counters of 63 and 64 digits", kHeader + "1 " + tokens63 +
                                           " all -- * * 0.0.0.0/0 198.51.100.4\n1 " + tokens64 +
                                           " all -- * * 0.0.0.0/0 198.51.100.5\n"},
      {"host texts of 45, 46 and 64 characters",
       kHeader + "1 1 a -- * * 0.0.0.0/0 198.51.100.100/32" + std::string(28, 'x') +
           "\n1 2 a -- * * 0.0.0.0/0 198.51.100.100/32" + std::string(29, 'x') +
           "\n1 3 a -- * * 0.0.0.0/0 " + tokens64 + "\n"},
      {"tokens across 64-byte words", kHeader + std::string(60, ' ') + "1 100 all -- * * " +
                                          std::string(57, ' ') + "0.0.0.0/0 198.51.100.6\n"},
      {"iptables targets, options and comments", fixture("iptables.txt")},
      {"ip6tables", fixture("ip6tables.txt")},
      {"ip6tables with a blank opt column", fixture("ip6tables-blank-opt.txt")},
      {"lines passed over", kHeader + "Chain x\n\n1 abc\n1 2 all -- * *\n" + std::string(70, 'q') +
                                " 1\n1 3 RETURN all -- * * 0.0.0.0/0 198.51.100.7 /* x */\n"},
  };
  const std::string blanks(40000, ' ');
  for (const Case& c : cases) {
    for (int direction : {UNKNOWN_DATA, INCOMING_DATA, OUTGOING_DATA}) {
      SetUp();
      FdCapture wholeErr(STDERR_FILENO);
      const int wholeRows = parse(c.text, kDay1, direction);
      const std::string wholeReport = wholeErr.text();
      const HostTable whole = *table_;
      const DateValue wholeStart = start_date;
      SetUp();
      FdCapture streamedErr(STDERR_FILENO);
      EXPECT_EQ(parse(c.text + blanks, kDay1, direction), wholeRows) << c.what;
      EXPECT_EQ(streamedErr.text(), wholeReport) << c.what;
      EXPECT_EQ(start_date, wholeStart) << c.what;
      for (std::size_t i = 0; i < whole.size(); ++i) {
        EXPECT_STREQ((*table_)[i].ip, whole[i].ip) << c.what << " slot " << i;
        EXPECT_EQ(std::memcmp(&(*table_)[i].bytes_in, &whole[i].bytes_in,
                              sizeof whole[i] - offsetof(data_t, bytes_in)),
                  0)
            << c.what << " slot " << i;
      }
    }
  }
}

// A listing longer than one read: tokens cut by the end of a block are joined again.
TEST_F(ListingParserTest, ListingLongerThanOneReadKeepsEveryRow) {
  std::vector<RuleCounters> hosts;
  for (int i = 0; i < MAX_CLIENTCOUNT; ++i) {
    hosts.push_back({"198.51.100." + std::to_string(i), 1000.0 * i + 1, 7.0 * i + 1});
  }
  // Wide padding inside the rows moves the block ends across every kind of token.
  std::string text = listingText(hosts);
  std::string wide;
  for (char c : text) {
    wide += c;
    if (c == ' ') {
      wide += "       ";
    }
  }
  ASSERT_GT(wide.size(), 65536u);
  EXPECT_EQ(parse(wide, kDay1), 2 * MAX_CLIENTCOUNT);
  EXPECT_EQ(hostCount(), MAX_CLIENTCOUNT);
  for (int i = 0; i < MAX_CLIENTCOUNT; ++i) {
    const data_t* h = host(("198.51.100." + std::to_string(i)).c_str());
    ASSERT_NE(h, nullptr) << i;
    EXPECT_EQ(h->bytes_in[0], 1000.0 * i + 1) << i;
    EXPECT_EQ(h->bytes_out[0], 7.0 * i + 1) << i;
  }
}

// Damaged listings: every prefix of a real one, and random bytes. Nothing may crash or write
// outside a field (the sanitizer build checks the latter); rows never exceed the tokens read.
TEST_F(ListingParserTest, SurvivesCutAndRandomListings) {
  const std::string full = listingText({{"198.51.100.10", 812, 305}, {"198.51.100.11", 9, 8}});
  for (std::size_t cut = 0; cut <= full.size(); ++cut) {
    SetUp();
    FdCapture err(STDERR_FILENO);  // the row cut short is reported
    const int rows = parse(full.substr(0, cut), kDay1);
    EXPECT_LE(rows, 4);
    EXPECT_LE(hostCount(), 2);
  }
  std::mt19937 random(20260301);
  const std::string alphabet = std::string("0123456789./ \n\t-*") + '\0' + "\xff";
  for (int round = 0; round < 300; ++round) {
    SetUp();
    std::string text = round % 2 == 0 ? kHeader : std::string();
    const std::size_t length = random() % 3000;
    for (std::size_t i = 0; i < length; ++i) {
      text += round % 3 == 0 ? static_cast<char>(random() & 0xff)
                             : alphabet[random() % alphabet.size()];
    }
    FdCapture err(STDERR_FILENO);  // date reports are expected here
    parse(text, round % 5 == 0 ? "x" : kDay1);
    EXPECT_LE(hostCount(), MAX_CLIENTCOUNT);
  }
}

}  // namespace
