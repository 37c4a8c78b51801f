/*
 * Checks the arithmetic that turns a listing of running counters, and the last counters of its
 * hosts, into rows of gained traffic, counters to store and notices about a changed source. No
 * database is involved: stored, none, unknown and other build by hand the state in which each host
 * was left, and rowsOf, countersOf and noticesOf flatten the result into text that can be
 * compared. The table of cases takes the rules one at a time, and the last test applies two of
 * them to ten thousand hosts.
 */
#include "reading/difference.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The day is empty in these tests, hence the bar at the end of each expected row.
std::vector<std::string> rowsOf(const Difference& reading) {
  std::vector<std::string> rows;
  for (const UsageRow& row : reading.rows) {
    rows.push_back(row.host + "|" + std::to_string(row.inBytes) + "|" +
                   std::to_string(row.outBytes) + "|" + row.mac + "|" + row.day);
  }
  return rows;
}

// The words update and insert tell whether the host already has a row under this source; forget
// means that its rows under other sources are to go. A host whose counters did not move and that
// has nothing to forget gives no entry at all.
std::vector<std::string> countersOf(const Difference& reading) {
  std::vector<std::string> counters;
  for (const CounterUpdate& host : reading.counters) {
    counters.push_back(host.host + "|" + host.source + "|" + std::to_string(host.in) + "|" +
                       std::to_string(host.out) + (host.hasRow ? "|update" : "|insert") +
                       (host.forgetOthers ? "|forget" : ""));
  }
  return counters;
}

// Joined without a separator, as each notice ends its own line.
std::string noticesOf(const Difference& reading) {
  std::string notices;
  for (const SourceSwitch& change : reading.switched) {
    notices += switchNotice(change);
  }
  return notices;
}

// otherRows says that the host has last counters under other sources as well, which makes the
// update forget them.
CounterState stored(const char* source, Bytes in, Bytes out, bool otherRows = false) {
  return CounterState{source, CounterBase::kStored, in, out, "", otherRows};
}
// The other fields keep their defaults, which stand for a host without last counters.
CounterState none(const char* source) {
  return CounterState{source};
}
// Counters stored without a source are still a base to count from. The final true is there because
// they lie in a row that is not this source's, so storing means insert and forget.
CounterState unknown(const char* source, Bytes in, Bytes out) {
  return CounterState{source, CounterBase::kUnknownSource, in, out, "", true};
}
// The counters are zero because those of another source are no base for a difference; last names
// that source for the notice.
CounterState other(const char* source, const char* last) {
  return CounterState{source, CounterBase::kOtherSource, 0, 0, last, true};
}

// A gain is the listed counter minus the stored one, or the whole counter where it is below the
// stored one. With 1000 and 500 stored, listing 300 and 900 gives 300 in and 400 out.
TEST(DifferenceTest, EachHostCountsItsGainSinceItsLastCountersOfTheSameSource) {
  struct Case {
    const char* name;
    ListedCounters listed;
    // Goes with listed by position: last[i] is the state of listed[i], so both have the same
    // length.
    std::vector<CounterState> last;
    std::vector<std::string> rows;      // host|in|out|mac|day
    std::vector<std::string> counters;  // host|source|in|out|how
    const char* notices;
  };
  // In the case beyond 32 bits the incoming counters are 2 to the power 53, plus 1, and 2 to the
  // power 53. A double cannot hold the first, so arithmetic in doubles would lose the gain of 1
  // that is expected.
  const Case cases[] = {
      {"the same source: the gain",
       {{"198.51.100.10", 1500, 700}},
       {stored("iptables", 1000, 500)},
       {"198.51.100.10|500|200||"},
       {"198.51.100.10|iptables|1500|700|update"},
       ""},
      {"a counter below the stored one was reset and counts whole, each direction on its own",
       {{"198.51.100.10", 300, 900}},
       {stored("nft", 1000, 500)},
       {"198.51.100.10|300|400||"},
       {"198.51.100.10|nft|300|900|update"},
       ""},
      {"both reset to nothing",
       {{"198.51.100.10", 0, 0}},
       {stored("command", 200, 800)},
       {"198.51.100.10|0|0||"},
       {"198.51.100.10|command|0|0|update"},
       ""},
      {"no last counters: whole, and a new row",
       {{"198.51.100.10", 1000, 500}},
       {none("command")},
       {"198.51.100.10|1000|500||"},
       {"198.51.100.10|command|1000|500|insert"},
       ""},
      {"counters that did not move store a row of nothing and leave the last counters alone",
       {{"198.51.100.10", 1000, 500}, {"198.51.100.11", 7, 9}},
       {stored("iptables", 1000, 500), stored("iptables", 7, 8)},
       {"198.51.100.10|0|0||", "198.51.100.11|0|1||"},
       {"198.51.100.11|iptables|7|9|update"},
       ""},
      {"stored before sources were kept: taken as this source's, the old row replaced",
       {{"198.51.100.10", 1200, 600}},
       {unknown("nft", 1000, 500)},
       {"198.51.100.10|200|100||"},
       {"198.51.100.10|nft|1200|600|insert|forget"},
       ""},
      {"the same source beside others: the gain, the others forgotten even when nothing moved",
       {{"198.51.100.10", 150, 120}},
       {stored("iptables", 150, 120, true)},
       {"198.51.100.10|0|0||"},
       {"198.51.100.10|iptables|150|120|update|forget"},
       ""},
      {"another source: no row, the new counters are the starting point",
       {{"198.51.100.10", 1000, 500}, {"198.51.100.11", 20, 30}, {"198.51.100.12", 5, 6}},
       {other("nft", "iptables"), other("nft", "iptables"), none("nft")},
       {"198.51.100.12|5|6||"},
       {"198.51.100.10|nft|1000|500|insert|forget", "198.51.100.11|nft|20|30|insert|forget",
        "198.51.100.12|nft|5|6|insert"},
       "vellumtap: 2 hosts [198.51.100.10, 198.51.100.11] last read through iptables, now "
       "through nft: the counters of nft are the starting point from here, and this reading "
       "stores nothing for them\n"},
      {"each pair of sources has its line, in the order of its first host",
       {{"198.51.100.10", 70, 80},
        {"198.51.100.11", 1, 2},
        {"2001:db8:1::10", 90, 100},
        {"198.51.100.13", 3, 4}},
       {other("iptables", "command"), none("iptables"), other("ip6tables", "nft"),
        none("iptables")},
       {"198.51.100.11|1|2||", "198.51.100.13|3|4||"},
       {"198.51.100.10|iptables|70|80|insert|forget", "198.51.100.11|iptables|1|2|insert",
        "2001:db8:1::10|ip6tables|90|100|insert|forget", "198.51.100.13|iptables|3|4|insert"},
       "vellumtap: 1 host [198.51.100.10] last read through a get command of your own, now "
       "through iptables: the counters of iptables are the starting point from here, and this "
       "reading stores nothing for it\n"
       "vellumtap: 1 host [2001:db8:1::10] last read through nft, now through ip6tables: the "
       "counters of ip6tables are the starting point from here, and this reading stores nothing "
       "for it\n"},
      {"the hardware address goes with the row",
       {{"198.51.100.10", 10, 20, "aa:bb:cc:dd:ee:ff"}},
       {none("iptables")},
       {"198.51.100.10|10|20|aa:bb:cc:dd:ee:ff|"},
       {"198.51.100.10|iptables|10|20|insert"},
       ""},
      {"counters far beyond 32 bits stay exact",
       {{"198.51.100.10", 9007199254740993, 5000000000}},
       {stored("iptables", 9007199254740992, 4000000000)},
       {"198.51.100.10|1|1000000000||"},
       {"198.51.100.10|iptables|9007199254740993|5000000000|update"},
       ""},
      {"an empty listing", {}, {}, {}, {}, ""},
  };
  for (const Case& c : cases) {
    const Difference reading = difference(c.listed, c.last);
    // The lists are compared whole and in order, so a missing, extra or misplaced entry fails the
    // case.
    EXPECT_EQ(rowsOf(reading), c.rows) << c.name;
    EXPECT_EQ(countersOf(reading), c.counters) << c.name;
    EXPECT_EQ(noticesOf(reading), c.notices) << c.name;
  }
}

// Hundreds of hosts are no special case: every one gets its row and its counters.
TEST(DifferenceTest, EveryHostOfALongListingCounts) {
  ListedCounters listed;
  std::vector<CounterState> last;
  for (int i = 0; i < 10000; ++i) {
    listed.push_back({"10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1),
                      2000 + i, 1000 + i});
    // Even hosts have last counters of 1000 each way and odd ones have none, so gains and whole
    // counters alternate through the listing.
    last.push_back(i % 2 == 0 ? stored("command", 1000, 1000) : none("command"));
  }
  const Difference reading = difference(listed, last);
  // Assertions, because the indexing below needs the full length.
  ASSERT_EQ(reading.rows.size(), 10000u);
  ASSERT_EQ(reading.counters.size(), 10000u);
  // 9998 / 250 is 39 and 9998 % 250 + 1 is 249. This host is an even one and listed 2000 + 9998 =
  // 11998 in.
  EXPECT_EQ(reading.rows[9998].host, "10.0.39.249");
  EXPECT_EQ(reading.rows[9998].inBytes, 10998);  // the gain since 1000
  EXPECT_EQ(reading.rows[9999].inBytes, 11999);  // whole
}

}  // namespace
