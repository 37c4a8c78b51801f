#include "accounting/listing_parser.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "accounting/listing_rows.h"
#include "listing_text.h"
#include "platform/text.h"
#include "support/capture.h"

namespace {

constexpr const char* kDay1 = "traffic_in_20260301120000";

// Rows count only after a line holding "destination" in small letters, so hand-written listings
// start with this text. The "Chain" line before it is passed over.
const std::string kHeader =
    "Chain vellumtap-traffic-all (1 references)\n"
    "    pkts      bytes target     prot opt in     out     source               destination\n";

// A listing saved from a real chain, as tests/fixtures/listings holds it.
std::string fixture(const char* name) {
  std::ifstream in(std::string(VELLUMTAP_SOURCE_DIR "/tests/fixtures/listings/") + name,
                   std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One listing read as values, with lookups by host.
struct Parsed {
  ListedCounters hosts;
  int rows = 0;

  const HostCounters* host(const std::string& ip) const {
    for (const HostCounters& h : hosts) {
      if (h.host == ip) {
        return &h;
      }
    }
    return nullptr;
  }
  int hostCount() const { return static_cast<int>(hosts.size()); }
};

Parsed parse(const std::string& text, const char* name = kDay1, int direction = UNKNOWN_DATA) {
  std::FILE* f = streamOf(text);
  ListingRead read = readListing(f, name, direction);
  std::fclose(f);
  return {std::move(read.hosts), read.rows};
}

TEST(ListingParserTest, DirectionDecidesWhichRowsCount) {
  struct Case {
    int direction;
    double in, out;
  } const cases[] = {
      {UNKNOWN_DATA, 812, 305},
      {INCOMING_DATA, 812, 0},
      {OUTGOING_DATA, 0, 305},
  };
  for (const Case& c : cases) {
    const Parsed p = parse(listingText({{"198.51.100.10", 812, 305}}), kDay1, c.direction);
    EXPECT_EQ(p.rows, 2);
    const HostCounters* h = p.host("198.51.100.10");
    ASSERT_NE(h, nullptr) << c.direction;
    EXPECT_EQ(h->in, c.in) << c.direction;
    EXPECT_EQ(h->out, c.out) << c.direction;
    EXPECT_EQ(p.hostCount(), 1);
  }
}

TEST(ListingParserTest, AnyAddressForms) {
  const std::string text = kHeader +
                           "1 100 all -- * * ANYWHERE 198.51.100.1\n"
                           "1 200 all -- * * anywhere 198.51.100.2\n"
                           "1 300 all -- * * 0.0.0.0 198.51.100.3\n"
                           "1 400 all -- * * 198.51.100.4 Anywhere\n"
                           "1 500 all -- * * 198.51.100.5 203.0.113.9\n"
                           "1 600 all -- * * 0.0.0.0/0 0.0.0.0/0\n";
  const Parsed p = parse(text);
  EXPECT_EQ(p.rows, 6);
  // In the order the listing names them.
  const ListedCounters want = {{"198.51.100.1", 100, 0},
                               {"198.51.100.2", 200, 0},
                               {"198.51.100.3", 300, 0},
                               {"198.51.100.4", 0, 400},
                               // Between two specific addresses: the source's outgoing traffic.
                               {"198.51.100.5", 0, 500}};
  EXPECT_EQ(p.hosts, want);
}

// Chain listings as the firewall tools print them with -vnx: rules with and without a target,
// with options and comments after the destination, an interface name with dots, an inverted
// protocol, and (ip6tables of older releases) a blank opt column. Source and destination are
// found by column, so every counter lands on its own host.
TEST(ListingParserTest, RowsAreReadByColumnWhateverTheirTargetOptionsOrComment) {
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
      FdCapture err(STDERR_FILENO);
      const Parsed p = parse(text, kDay1, direction);
      EXPECT_EQ(p.rows, c.rows) << c.file;
      EXPECT_EQ(err.text(), "") << c.file;
      int seen = 0;
      for (const Counters& h : c.hosts) {
        const double in = direction == OUTGOING_DATA ? 0 : h.in;
        const double out = direction == INCOMING_DATA ? 0 : h.out;
        const HostCounters* found = p.host(h.host);
        if (in == 0 && out == 0) {
          EXPECT_EQ(found, nullptr) << c.file << " " << h.host << " " << direction;
          continue;
        }
        ++seen;
        ASSERT_NE(found, nullptr) << c.file << " " << h.host << " " << direction;
        EXPECT_EQ(found->in, in) << c.file << " " << h.host;
        EXPECT_EQ(found->out, out) << c.file << " " << h.host;
      }
      EXPECT_EQ(p.hostCount(), seen) << c.file << " " << direction;
    }
  }
}

// A line after the header that is not a rule row (its first two fields are not counters, or it
// ends before its destination) is passed over with one line on standard error, however long it
// is; blank lines are passed over quietly. The rows around it are read as usual.
TEST(ListingParserTest, LinesWithoutTheRowShapeArePassedOverWithOneLineEach) {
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
  const Parsed p = parse(text);
  EXPECT_EQ(p.rows, 2);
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
  const ListedCounters want = {{"198.51.100.1", 100, 0}, {"198.51.100.4", 300, 0}};
  EXPECT_EQ(p.hosts, want);
}

// A host may have several rules in one direction (one per protocol or port). Their counters are
// summed into the listing's one reading of that host and direction, whatever their order and
// whatever comes between them; folded one after the other, a lower second counter passed for a
// reset (1,000,000 then 500,000 gave 1,500,000) and a higher one for growth (1,000,000).
TEST(ListingParserTest, RulesOfOneHostAndDirectionAreSummed) {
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
      const Parsed p = parse(text);
      const HostCounters* h =
          p.host(c.rows.find("2001") != std::string::npos ? "2001:db8::10" : "198.51.100.10");
      ASSERT_NE(h, nullptr) << c.what;
      EXPECT_EQ(h->in, c.in) << c.what;
      EXPECT_EQ(h->out, c.out) << c.what;
    }
  }
}

// nft's named counters reach the row rules one by one as values: two counters of one host and
// direction in one reading are summed like two rules of a listing.
TEST(ListingParserTest, CountersGivenAsValuesAreSummedToo) {
  for (const auto& [first, second] : {std::pair{1000000, 500000}, {500000, 1000000}}) {
    ListingRows rows(kDay1, UNKNOWN_DATA);
    rows.addCounter(true, "2001:db8::10", first);
    rows.addCounter(false, "2001:db8::10", 700);
    rows.addCounter(true, "2001:DB8::10", second);
    const ListedCounters want = {{"2001:db8::10", 1500000, 700}};
    EXPECT_EQ(rows.take(), want) << first;
  }
}

TEST(ListingParserTest, ListingDateComesFromTheLastFourteenCharacters) {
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

// The name only names the listing in the lines passed over: a listing is read whatever it is
// called, or with no name at all.
TEST(ListingParserTest, AnyNameOrNoneReadsTheSameCounters) {
  const std::string text = listingText({{"198.51.100.10", 100, 7}}) + "x y\n";
  for (const char* name : {"short", "", kDay1, static_cast<const char*>(nullptr)}) {
    FdCapture err(STDERR_FILENO);
    const Parsed p = parse(text, name);
    EXPECT_EQ(p.rows, 2);
    const ListedCounters want = {{"198.51.100.10", 100, 7}};
    EXPECT_EQ(p.hosts, want);
    EXPECT_EQ(err.text(), name == nullptr ? ""
                                          : "vellumtap: " + std::string(name) +
                                                " line 5 is not a rule row, passed over: [x y]\n");
  }
}

// Every host of a listing is kept, however many, in the order the listing names them (past the
// 101st they were dropped without a word).
TEST(ListingParserTest, EveryHostIsKeptInListingOrder) {
  for (const int count : {101, 102, 1000, 5000}) {
    std::vector<RuleCounters> hosts;
    for (int i = 0; i < count; ++i) {
      // A descending order, so that no sorting can pass for the listing's order.
      const int n = count - 1 - i;
      hosts.push_back({"198.51." + std::to_string(100 + n / 250) + "." + std::to_string(n % 250),
                       1000.0 + n, 7.0 * n});
    }
    const Parsed p = parse(listingText(hosts));
    EXPECT_EQ(p.rows, 2 * count);
    ASSERT_EQ(p.hostCount(), count);
    for (int i = 0; i < count; ++i) {
      const HostCounters& h = p.hosts[static_cast<std::size_t>(i)];
      EXPECT_EQ(h.host, hosts[static_cast<std::size_t>(i)].host) << count << " " << i;
      EXPECT_EQ(h.in, hosts[static_cast<std::size_t>(i)].in) << count << " " << i;
      EXPECT_EQ(h.out, hosts[static_cast<std::size_t>(i)].out) << count << " " << i;
    }
  }
}

TEST(ListingParserTest, HeaderRules) {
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
    FdCapture err(STDERR_FILENO);  // a row cut short is reported
    const Parsed p = parse(c.text);
    EXPECT_EQ(p.rows, c.rows) << c.what;
    EXPECT_EQ(p.hostCount(), c.rows > 0 ? 1 : 0) << c.what;
  }
}

TEST(ListingParserTest, LongTokensAreCutButHostTextsAreNot) {
  const std::string host45 = "ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255";  // the longest
  const std::string host46 = "198.51.100.100/32" + std::string(29, 'x');
  const std::string text =
      kHeader + "1 100 all -- * * ::/0 " + host45 + "\n" + "1 200 all -- * * 0.0.0.0/0 " + host46 +
      "\n" + "1 123456789012345678901234567890 all -- * * 0.0.0.0/0 198.51.100.2\n" + "1 300 " +
      std::string(100000, 'p') + " -- * * 0.0.0.0/0 198.51.100.3\n" + "1 400 all -- * * " +
      std::string(100000, 's') + " 198.51.100.4\n";
  const Parsed p = parse(text, kDay1, INCOMING_DATA);
  EXPECT_EQ(p.rows, 5);
  const ListedCounters want = {
      {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", 100, 0},  // canonical
      // A counter beyond any count of bytes (24 digits are read) is held at the largest.
      {"198.51.100.2", std::numeric_limits<Bytes>::max(), 0},
      {"198.51.100.3", 300, 0},
      {"198.51.100.4", 400, 0},  // a long source only has to say "not any"
  };
  EXPECT_EQ(p.hosts, want);
}

TEST(ListingParserTest, HostTextWithANulIsRefused) {
  std::string text = kHeader + "1 100 all -- * * 0.0.0.0/0 198.51.100.1";
  text += '\0';
  text += "0\n1 200 all -- * * 0.0.0.0/0 198.51.100.2\n";
  const Parsed p = parse(text);
  EXPECT_EQ(p.rows, 2);
  const ListedCounters want = {{"198.51.100.2", 200, 0}};
  EXPECT_EQ(p.hosts, want);
}

// Without -x the counters are printed short, with a scale letter, and a fraction before it where
// the tool prints one. Anything else in a counter column makes the line no rule row.
TEST(ListingParserTest, CountersWithScaleLettersFractionsAndUnits) {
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
      {"1", "1.3K", 1331},  // 1331.2: whole bytes, the nearest
      {"1", "1.9K", 1946},  // 1945.6
      {"1", "9223372036854775807", 9223372036854775807.0},
      {"1", "9223372036854775808", 9223372036854775807.0},  // held at the largest amount
  };
  for (const Case& c : cases) {
    for (const std::string& pad : {std::string(), std::string(40000, ' ')}) {
      const std::string text =
          kHeader + c.packets + " " + c.bytes + " all -- * * 0.0.0.0/0 198.51.100.1\n" + pad;
      FdCapture err(STDERR_FILENO);
      const Parsed p = parse(text);
      const HostCounters* h = p.host("198.51.100.1");
      if (c.counted < 0) {
        EXPECT_EQ(p.rows, 0) << c.bytes;
        EXPECT_EQ(h, nullptr) << c.bytes;
        EXPECT_NE(err.text().find("is not a rule row"), std::string::npos) << c.bytes;
      } else {
        EXPECT_EQ(p.rows, 1) << c.packets << " " << c.bytes;
        ASSERT_NE(h, nullptr) << c.packets << " " << c.bytes;
        EXPECT_EQ(h->in, bytesOf(c.counted)) << c.bytes;
        EXPECT_EQ(err.text(), "") << c.bytes;
      }
    }
  }
}

TEST(ListingParserTest, CounterWithoutAHostTextAddsNoHost) {
  ListingRows rows(kDay1, UNKNOWN_DATA);
  for (const bool incoming : {true, false}) {
    for (const char* host : {"", "0.0.0.0/0", "::/0", "anywhere"}) {
      rows.addCounter(incoming, host, 100);
    }
  }
  EXPECT_TRUE(rows.take().empty());
}

// A listing that fits one read is parsed from memory at once, a longer one as it streams in.
// Blanks appended to a listing change none of its tokens but push it onto the streaming path, so
// each text here must give the same rows, hosts and lines passed over both ways.
TEST(ListingParserTest, WholeAndStreamedListingsReadAlike) {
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
      {"a hundred hosts", hundredHosts},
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
      FdCapture wholeErr(STDERR_FILENO);
      const Parsed whole = parse(c.text, kDay1, direction);
      const std::string wholeReport = wholeErr.text();
      FdCapture streamedErr(STDERR_FILENO);
      const Parsed streamed = parse(c.text + blanks, kDay1, direction);
      EXPECT_EQ(streamed.rows, whole.rows) << c.what;
      EXPECT_EQ(streamedErr.text(), wholeReport) << c.what;
      EXPECT_EQ(streamed.hosts, whole.hosts) << c.what;
    }
  }
}

// A listing longer than one read: tokens cut by the end of a block are joined again.
TEST(ListingParserTest, ListingLongerThanOneReadKeepsEveryRow) {
  std::vector<RuleCounters> hosts;
  for (int i = 0; i < 101; ++i) {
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
  const Parsed p = parse(wide);
  EXPECT_EQ(p.rows, 2 * 101);
  ASSERT_EQ(p.hostCount(), 101);
  for (int i = 0; i < 101; ++i) {
    const HostCounters& h = p.hosts[static_cast<std::size_t>(i)];
    EXPECT_EQ(h.host, "198.51.100." + std::to_string(i));
    EXPECT_EQ(h.in, 1000 * i + 1) << i;
    EXPECT_EQ(h.out, 7 * i + 1) << i;
  }
}

// One set of rows reads listing after listing, each listing's hosts the first guesses for the
// next: whatever the order, letter case or repetition of the hosts, every listing must read as it
// reads alone.
TEST(ListingParserTest, RowsReadAgainGiveWhatAFreshReadGives) {
  const auto listing = [](std::vector<std::string> hosts) {
    std::vector<RuleCounters> rules;
    for (std::size_t i = 0; i < hosts.size(); ++i) {
      rules.push_back({hosts[i], 100.0 + static_cast<double>(i), 10.0 + static_cast<double>(i)});
    }
    return listingText(rules);
  };
  const std::string a = "198.51.100.1";
  const std::string b = "198.51.100.2";
  const std::string d = "198.51.100.3";
  const std::string six = "2001:db8::a";
  struct Case {
    const char* what;
    std::vector<std::string> listings;
  } const cases[] = {
      {"the same hosts every time", {listing({a, b, d}), listing({a, b, d}), listing({a, b, d})}},
      {"a host off the guesses, then the guess it displaced",
       {listing({a, b, d}), listing({d}), listing({d, b, d})}},
      {"hosts in reverse", {listing({a, b, d}), listing({d, b, a}), listing({a, b, d})}},
      {"fewer hosts, then more", {listing({a, b, d}), listing({a}), listing({a, b, d, six})}},
      {"a repeated host between others", {listing({a, b, d}), listing({a, b, a, d, b})}},
      {"another spelling of a host", {listing({six, a}), listing({"2001:DB8::A", a, six})}},
      {"a name in two letter cases",
       {listing({"router.lan", a}), listing({"ROUTER.lan", a, "router.lan"})}},
      {"an empty listing between", {listing({a, b}), kHeader, listing({b, a})}},
  };
  for (const Case& c : cases) {
    ListingRows rows(nullptr, UNKNOWN_DATA);
    for (std::size_t i = 0; i < c.listings.size(); ++i) {
      rows.restart(nullptr, UNKNOWN_DATA);
      std::FILE* f = streamOf(c.listings[i]);
      const int read = readListing(f, rows);
      std::fclose(f);
      const Parsed fresh = parse(c.listings[i]);
      EXPECT_EQ(read, fresh.rows) << c.what << ", listing " << i;
      EXPECT_EQ(ListedCounters(rows.hosts().begin(), rows.hosts().end()), fresh.hosts)
          << c.what << ", listing " << i;
    }
  }
}

// Damaged listings: every prefix of a real one, and random bytes. Nothing may crash or write
// outside a field (the sanitizer build checks the latter); rows never exceed the tokens read.
TEST(ListingParserTest, SurvivesCutAndRandomListings) {
  const std::string full = listingText({{"198.51.100.10", 812, 305}, {"198.51.100.11", 9, 8}});
  for (std::size_t cut = 0; cut <= full.size(); ++cut) {
    FdCapture err(STDERR_FILENO);  // the row cut short is reported
    const Parsed p = parse(full.substr(0, cut));
    EXPECT_LE(p.rows, 4);
    EXPECT_LE(p.hostCount(), 2);
  }
  std::mt19937 random(20260301);
  const std::string alphabet = std::string("0123456789./ \n\t-*") + '\0' + "\xff";
  for (int round = 0; round < 300; ++round) {
    std::string text = round % 2 == 0 ? kHeader : std::string();
    const std::size_t length = random() % 3000;
    for (std::size_t i = 0; i < length; ++i) {
      text += round % 3 == 0 ? static_cast<char>(random() & 0xff)
                             : alphabet[random() % alphabet.size()];
    }
    FdCapture err(STDERR_FILENO);  // lines passed over are expected here
    const Parsed p = parse(text, round % 5 == 0 ? "x" : kDay1);
    EXPECT_LE(p.hostCount(), p.rows);
    for (std::size_t i = 0; i < p.hosts.size(); ++i) {
      EXPECT_LE(p.hosts[i].host.size(), 45u);
      for (std::size_t j = 0; j < i; ++j) {
        EXPECT_FALSE(equalsIgnoreCase(p.hosts[i].host, p.hosts[j].host)) << p.hosts[i].host;
      }
    }
  }
}

}  // namespace
