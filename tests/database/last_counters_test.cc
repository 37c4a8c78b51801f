/*
 * Covers the lastcounters table: which stored row serves as the base for a host's counters, and
 * how rows are overwritten, dropped, zeroed and looked up by source. store() seeds rows with plain
 * SQL, the functions under test run on a connection of their own, and lastCounters() reads the
 * table back as text in a fixed order. The table-driven test of readLastCounters turns the
 * returned states into strings with the help of baseName(), so that one line shows a host's
 * source, base, counters and leftovers. The update, clear and pair tests seed a mix of sources and
 * compare the whole table after the change.
 */
#include "database/last_counters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/database_fixture.h"
#include "database/schema.h"
#include "support/capture.h"

namespace {

// One row of lastcounters as a test wants it seeded, fields in column order. An empty source
// stands for counters whose source is not known.
struct Row {
  const char* host;
  const char* source;
  long long in;
  long long out;
};

class LastCountersTest : public DatabaseTest {
 protected:
  void store(const std::vector<Row>& rows) const {
    for (const Row& row : rows) {
      exec("INSERT INTO lastcounters (host, source, in_bytes, out_bytes) VALUES ('" +
           std::string(row.host) + "', '" + row.source + "', " + std::to_string(row.in) + ", " +
           std::to_string(row.out) + ");");
    }
  }

  std::vector<std::string> lastCounters() const {
    return select(
        "SELECT host, source, in_bytes, out_bytes FROM lastcounters ORDER BY host, source;");
  }
};

const char* baseName(CounterBase base) {
  // kStored leaves the switch and reaches the last return, which also gives the function a result
  // on that path; with no default case, a compiler that checks switches can point at an enumerator
  // added later.
  switch (base) {
    case CounterBase::kNone:
      return "none";
    case CounterBase::kOtherSource:
      return "other";
    case CounterBase::kUnknownSource:
      return "unknown";
    case CounterBase::kStored:
      break;
  }
  return "stored";
}

TEST_F(LastCountersTest, EachHostFindsItsLastCountersAsItsSourceSeesThem) {
  struct Case {
    const char* name;
    std::vector<Row> rows;
    CounterSource source;
    std::vector<const char*> hosts;
    std::vector<std::string> states;  // source|base|in|out|other source|other rows
  };
  const Case cases[] = {
      {"the same source",
       {{"198.51.100.10", "iptables", 1000, 500}, {"198.51.100.99", "iptables", 1, 1}},
       CounterSource::kIptables,
       {"198.51.100.10"},
       {"iptables|stored|1000|500||"}},
      {"none stored", {}, CounterSource::kCommand, {"198.51.100.10"}, {"command|none|0|0||"}},
      {"an IPv6 host's counters are ip6tables' own",
       {{"2001:db8:1::10", "ip6tables", 100, 100}, {"198.51.100.10", "ip6tables", 50, 50}},
       CounterSource::kIptables,
       {"2001:db8:1::10", "198.51.100.10"},
       {"ip6tables|stored|100|100||", "iptables|other|50|50|ip6tables|others"}},
      {"stored before sources were kept",
       {{"198.51.100.10", "", 1000, 500}},
       CounterSource::kNft,
       {"198.51.100.10"},
       {"nft|unknown|1000|500||others"}},
      {"the same source's counters win over others, which are marked",
       {{"198.51.100.10", "nft", 5000, 5000},
        {"198.51.100.10", "iptables", 100, 100},
        {"198.51.100.10", "", 7, 7}},
       CounterSource::kIptables,
       {"198.51.100.10"},
       {"iptables|stored|100|100||others"}},
      {"counters of no known source win over another source's",
       {{"198.51.100.10", "nft", 5000, 5000}, {"198.51.100.10", "", 7, 7}},
       CounterSource::kCommand,
       {"198.51.100.10"},
       {"command|unknown|7|7||others"}},
      {"hosts compare as the table compares them, letter case aside",
       {{"2001:DB8:1::A", "nft", 30, 40}},
       CounterSource::kNft,
       {"2001:db8:1::a"},
       {"nft|stored|30|40||"}},
      {"generations count side by side; a static source is no base for an element",
       {{"198.51.100.10", "nftset:a", 900, 800},
        {"198.51.100.10", "nftset:b", 30, 20},
        {"198.51.100.11", "nft", 5000, 5000},
        {"198.51.100.12", "nftset:a", 1, 1},
        {"198.51.100.12", "", 7, 7}},
       CounterSource::kNftSetB,
       {"198.51.100.10", "198.51.100.11", "198.51.100.12"},
       {"nftset:b|stored|30|20||", "nftset:b|none|0|0||others", "nftset:b|none|0|0||others"}},
      {"the overflow counters are a source of their own",
       {{"other", "nft:other", 40, 50}, {"other", "nftset:a", 1, 1}},
       CounterSource::kNftOther,
       {"other"},
       {"nft:other|stored|40|50||"}},
      {"a static reading after the automatic counting starts anew",
       {{"198.51.100.10", "nftset:a", 900, 800}},
       CounterSource::kNft,
       {"198.51.100.10"},
       {"nft|other|900|800|nftset:a|others"}},
      {"a host listed twice: the first holds the state",
       {{"198.51.100.10", "command", 30, 40}},
       CounterSource::kCommand,
       {"198.51.100.10", "198.51.100.11", "198.51.100.10"},
       {"command|stored|30|40||", "command|none|0|0||", "command|none|0|0||"}},
  };
  for (const Case& c : cases) {
    // The cases share one file, so rows left by the case before would otherwise show up as bases
    // or other sources here.
    exec("DELETE FROM lastcounters;");
    store(c.rows);
    ListedCounters listed;
    for (const char* host : c.hosts) {
      // The listed counters are zero, so the in and out amounts of a state can come from the table
      // alone.
      listed.push_back({host, 0, 0});
    }
    Database db = *Database::open(path_.c_str());
    std::string error;
    const auto states = readLastCounters(db, listed, c.source, &error);
    ASSERT_TRUE(states) << c.name << ": " << error;
    std::vector<std::string> seen;
    for (const CounterState& state : *states) {
      seen.push_back(state.source + "|" + baseName(state.base) + "|" + std::to_string(state.in) +
                     "|" + std::to_string(state.out) + "|" + state.otherSource + "|" +
                     (state.otherRows ? "others" : ""));
    }
    EXPECT_EQ(seen, c.states) << c.name;
  }
}

TEST_F(LastCountersTest, UpdatesOverwriteInsertAndForgetOtherSources) {
  store({{"198.51.100.10", "iptables", 10, 20},
         {"198.51.100.11", "iptables", 1, 1},
         {"198.51.100.11", "", 2, 2},
         {"198.51.100.12", "nft", 3, 3}});
  Database db = *Database::open(path_.c_str());
  const WriteOutcome outcome =
      storeLastCounters(db, {{"198.51.100.10", "iptables", 15, 25, true, false},
                             {"198.51.100.11", "iptables", 5, 6, true, true},
                             {"198.51.100.12", "iptables", 7, 8, false, true},
                             {"198.51.100.13", "iptables", 9, 10, false, false}});
  EXPECT_EQ(outcome.rows, 4);
  EXPECT_EQ(outcome.failedStatements, 0);
  EXPECT_EQ(lastCounters(), (std::vector<std::string>{
                                "198.51.100.10|iptables|15|25", "198.51.100.11|iptables|5|6",
                                "198.51.100.12|iptables|7|8", "198.51.100.13|iptables|9|10"}));
}

// An element's update forgets the host's static counters, which a later static reading would
// otherwise take as its base, but never the other generation's, which the next reading needs.
TEST_F(LastCountersTest, GenerationsForgetOtherSourcesButNotEachOther) {
  store({{"198.51.100.10", "nftset:a", 10, 20},
         {"198.51.100.10", "nft", 1, 1},
         {"198.51.100.10", "iptables", 2, 2},
         {"198.51.100.11", "nftset:a", 3, 3},
         {"198.51.100.11", "nftset:b", 4, 4}});
  Database db = *Database::open(path_.c_str());
  ASSERT_EQ(storeLastCounters(db, {{"198.51.100.10", "nftset:b", 5, 6, false, true}}).rows, 1);
  EXPECT_EQ(lastCounters(),
            (std::vector<std::string>{"198.51.100.10|nftset:a|10|20", "198.51.100.10|nftset:b|5|6",
                                      "198.51.100.11|nftset:a|3|3", "198.51.100.11|nftset:b|4|4"}));
  // Back to the static counters: both generations go.
  ASSERT_EQ(storeLastCounters(db, {{"198.51.100.11", "nft", 7, 8, false, true}}).rows, 1);
  std::string error;
  ASSERT_TRUE(forgetSource(db, "nftset:a", &error)) << error;
  EXPECT_EQ(lastCounters(),
            (std::vector<std::string>{"198.51.100.10|nftset:b|5|6", "198.51.100.11|nft|7|8"}));
}

TEST_F(LastCountersTest, RefusedUpdateIsSaidAndCounted) {
  exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON lastcounters WHEN NEW.host = '198.51.100.11' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  Database db = *Database::open(path_.c_str());
  FdCapture out(STDOUT_FILENO);
  const WriteOutcome outcome =
      storeLastCounters(db, {{"198.51.100.10", "command", 1, 2, false, false},
                             {"198.51.100.11", "command", 3, 4, false, false},
                             {"198.51.100.12", "command", 5, 6, false, false}});
  EXPECT_EQ(out.text(), "SQL error: refused\n");
  EXPECT_EQ(outcome.failedStatements, 1);
  EXPECT_EQ(outcome.rows, 1);  // the write ends at the refused row
  // A row refused by a trigger is a failed statement but not a failure of the storage; the outcome
  // keeps the two apart.
  EXPECT_FALSE(outcome.storageFailed);
}

TEST_F(LastCountersTest, ClearZeroesTheCountersOfItsSourceAndOfNoneKnown) {
  store({{"198.51.100.10", "iptables", 10, 20},
         {"2001:db8:1::10", "ip6tables", 30, 40},
         {"198.51.100.11", "nft", 50, 60},
         {"198.51.100.12", "", 70, 80}});
  Database db = *Database::open(path_.c_str());
  std::string error;
  // kIptables covers the iptables and the ip6tables rows, and the row of no known source is zeroed
  // with them. The rows stay in the table holding 0, while nft keeps its 50 and 60.
  ASSERT_TRUE(zeroLastCounters(db, CounterSource::kIptables, &error)) << error;
  EXPECT_EQ(lastCounters(),
            (std::vector<std::string>{"198.51.100.10|iptables|0|0", "198.51.100.11|nft|50|60",
                                      "198.51.100.12||0|0", "2001:db8:1::10|ip6tables|0|0"}));
}

}  // namespace

TEST_F(LastCountersTest, PairsOfTheirOwnSourceAndForgottenHosts) {
  store({{"other", "iptables:other", 10, 20},
         {"other", "nft:other", 1, 2},
         {"198.51.100.10", "iptables:auto", 5, 6},
         {"198.51.100.10", "iptables", 7, 8},
         {"198.51.100.11", "iptables:auto", 9, 9}});
  Database db = *Database::open(path_.c_str());
  std::string error;
  std::optional<std::pair<Bytes, Bytes>> found;
  // The host alone does not pick the pair: other also has an nft:other row, with 1 and 2.
  ASSERT_TRUE(readCounterPair(db, "other", "iptables:other", found, &error)) << error;
  EXPECT_EQ(found, (std::pair<Bytes, Bytes>(10, 20)));
  // found still holds 10 and 20 from the lookup above, so a source without a row must return true
  // and also empty it.
  ASSERT_TRUE(readCounterPair(db, "other", "ip6tables:other", found, &error)) << error;
  EXPECT_FALSE(found);
  // A pair is written over in place or added, and the host's pairs of other sources stay.
  ASSERT_TRUE(storeCounterPair(db, "other", "iptables:other", 30, 40, &error)) << error;
  ASSERT_TRUE(storeCounterPair(db, "other", "ip6tables:other", 3, 4, &error)) << error;
  // A forgotten address loses its counters of every source; the others keep theirs.
  ASSERT_TRUE(forgetLastCounters(db, {"198.51.100.10"}, &error)) << error;
  EXPECT_EQ(lastCounters(), (std::vector<std::string>{
                                "198.51.100.11|iptables:auto|9|9", "other|ip6tables:other|3|4",
                                "other|iptables:other|30|40", "other|nft:other|1|2"}));
  // The host's address family picks the name: the same CounterSource gives ip6tables:auto for an
  // IPv6 host and iptables:auto for an IPv4 one.
  EXPECT_STREQ(sourceName(CounterSource::kIptablesAuto, "2001:db8:1::10"), "ip6tables:auto");
  EXPECT_STREQ(sourceName(CounterSource::kIptablesAuto, "198.51.100.10"), "iptables:auto");
}
