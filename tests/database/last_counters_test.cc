#include "database/last_counters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/database_fixture.h"
#include "database/schema.h"
#include "support/capture.h"

namespace {

struct Row {
  const char* host;
  const char* source;
  long long in;
  long long out;
};

struct Read {
  const char* host;
  long long in;
  long long out;
};

class LastCountersTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    chBytesMeasurementUnitType = 'B';
    start_date = end_date = 20260301;
  }

  void store(const std::vector<Row>& rows) const {
    for (const Row& row : rows) {
      exec("INSERT INTO lastcounters (host, source, in_bytes, out_bytes) VALUES ('" +
           std::string(row.host) + "', '" + row.source + "', " + std::to_string(row.in) + ", " +
           std::to_string(row.out) + ");");
    }
  }

  // One reading of these counters through source, stored and committed; what it stored per host
  // ("host|in|out", in table order) and its standard error.
  std::vector<std::string> reading(CounterSource source, const std::vector<Read>& read,
                                   std::string* errors = nullptr) {
    resetList(*table_, MAX_CLIENTCOUNT);
    for (const Read& host : read) {
      addHost(*table_, host.host, {{static_cast<double>(host.in), static_cast<double>(host.out)}});
    }
    Database db = Database::openOrExit(path_.c_str());
    std::string error;
    EXPECT_TRUE(ensureSchema(db, &error)) << error;
    Transaction transaction(db);
    EXPECT_TRUE(transaction.begin(&error)) << error;
    std::vector<CounterState> counters;
    FdCapture out(STDOUT_FILENO);
    FdCapture err(STDERR_FILENO);
    EXPECT_TRUE(subtractLastCounters(db, *table_, source, counters, &error)) << error;
    const WriteOutcome outcome =
        recordReading(db, "2026-03-01 10:00:00", *table_, *init_, counters, false);
    EXPECT_TRUE(readingStored(outcome));
    EXPECT_TRUE(transaction.commit(&error)) << error;
    out.text();
    if (errors != nullptr) {
      *errors = err.text();
    }
    std::vector<std::string> stored;
    for (const data_t& slot : *table_) {
      if (slot.ip[0] == '\0') {
        break;
      }
      stored.push_back(std::string(slot.ip) + "|" +
                       std::to_string(static_cast<long long>(slot.bytes_in[0])) + "|" +
                       std::to_string(static_cast<long long>(slot.bytes_out[0])));
    }
    EXPECT_EQ(count(), static_cast<int>(stored.size()));  // one row per host stored, no more
    exec("DELETE FROM bandwidthusage;");
    return stored;
  }

  std::vector<std::string> lastCounters() const {
    return select(
        "SELECT host, source, in_bytes, out_bytes FROM lastcounters ORDER BY host, source;");
  }
};

TEST_F(LastCountersTest, EachHostCountsFromItsLastCountersOfTheSameSourceOnly) {
  struct Case {
    const char* name;
    std::vector<Row> before;
    CounterSource source;
    std::vector<Read> read;
    std::vector<std::string> stored;  // host|in|out of the rows written
    std::vector<std::string> after;   // lastcounters
    const char* errors;
  };
  const Case cases[] = {
      {"same source: the gain",
       {{"198.51.100.10", "iptables", 1000, 500}},
       CounterSource::kIptables,
       {{"198.51.100.10", 1500, 700}},
       {"198.51.100.10|500|200"},
       {"198.51.100.10|iptables|1500|700"},
       ""},
      {"same source, a reset counter: whole",
       {{"198.51.100.10", "nft", 1000, 500}},
       CounterSource::kNft,
       {{"198.51.100.10", 300, 900}},
       {"198.51.100.10|300|400"},
       {"198.51.100.10|nft|300|900"},
       ""},
      {"no last counters: whole",
       {},
       CounterSource::kCommand,
       {{"198.51.100.10", 1000, 500}},
       {"198.51.100.10|1000|500"},
       {"198.51.100.10|command|1000|500"},
       ""},
      {"an IPv6 host's counters are ip6tables' own",
       {{"2001:db8:1::10", "ip6tables", 100, 100}, {"198.51.100.10", "iptables", 50, 50}},
       CounterSource::kIptables,
       {{"2001:db8:1::10", 400, 200}, {"198.51.100.10", 60, 70}},
       {"2001:db8:1::10|300|100", "198.51.100.10|10|20"},
       {"198.51.100.10|iptables|60|70", "2001:db8:1::10|ip6tables|400|200"},
       ""},
      {"stored before sources were kept: taken as this source's",
       {{"198.51.100.10", "", 1000, 500}},
       CounterSource::kNft,
       {{"198.51.100.10", 1200, 600}},
       {"198.51.100.10|200|100"},
       {"198.51.100.10|nft|1200|600"},
       ""},
      {"another source: nothing stored, the new counters are the starting point",
       {{"198.51.100.10", "iptables", 9000000, 8000000}, {"198.51.100.11", "iptables", 10, 10}},
       CounterSource::kNft,
       {{"198.51.100.10", 1000, 500}, {"198.51.100.11", 20, 30}, {"198.51.100.12", 5, 6}},
       {"198.51.100.12|5|6"},
       {"198.51.100.10|nft|1000|500", "198.51.100.11|nft|20|30", "198.51.100.12|nft|5|6"},
       "vellumtap: 2 hosts [198.51.100.10, 198.51.100.11] last read through iptables, now "
       "through nft: the counters of nft are the starting point from here, and this reading "
       "stores nothing for them\n"},
      {"each pair of sources has its line; the hosts after them keep their order",
       {{"198.51.100.10", "command", 1, 1}, {"2001:db8:1::10", "nft", 1, 1}},
       CounterSource::kIptables,
       {{"198.51.100.10", 70, 80},
        {"198.51.100.11", 1, 2},
        {"2001:db8:1::10", 90, 100},
        {"198.51.100.13", 3, 4}},
       {"198.51.100.11|1|2", "198.51.100.13|3|4"},
       {"198.51.100.10|iptables|70|80", "198.51.100.11|iptables|1|2", "198.51.100.13|iptables|3|4",
        "2001:db8:1::10|ip6tables|90|100"},
       "vellumtap: 1 host [198.51.100.10] last read through a get command of your own, now "
       "through iptables: the counters of iptables are the starting point from here, and this "
       "reading stores nothing for it\n"
       "vellumtap: 1 host [2001:db8:1::10] last read through nft, now through ip6tables: the "
       "counters of ip6tables are the starting point from here, and this reading stores nothing "
       "for it\n"},
      {"the same source's counters win over others, which are forgotten",
       {{"198.51.100.10", "nft", 5000, 5000},
        {"198.51.100.10", "iptables", 100, 100},
        {"198.51.100.10", "", 7, 7}},
       CounterSource::kIptables,
       {{"198.51.100.10", 150, 120}},
       {"198.51.100.10|50|20"},
       {"198.51.100.10|iptables|150|120"},
       ""},
  };
  for (const Case& c : cases) {
    exec("DELETE FROM lastcounters;");
    store(c.before);
    std::string errors;
    EXPECT_EQ(reading(c.source, c.read, &errors), c.stored) << c.name;
    EXPECT_EQ(lastCounters(), c.after) << c.name;
    EXPECT_EQ(errors, c.errors) << c.name;
  }
}

// Two firewalls set up side by side count the same traffic from different starting points: a
// reading through either must count each byte once, however often the readings switch.
TEST_F(LastCountersTest, SwitchingBackAndForthNeverCountsAByteTwice) {
  struct Step {
    CounterSource source;
    long long counter;  // the firewall's byte counter, in and out alike
    long long stored;   // what the reading stores
  };
  // iptables counted 1,000,000 before nft was set up; then 1000 more bytes between readings.
  const Step steps[] = {
      {CounterSource::kIptables, 1000000, 1000000},
      {CounterSource::kNft, 1000, 0},
      {CounterSource::kNft, 2000, 1000},
      {CounterSource::kIptables, 1003000, 0},
      {CounterSource::kIptables, 1004000, 1000},
      {CounterSource::kNft, 5000, 0},
  };
  for (const Step& step : steps) {
    const std::vector<std::string> stored =
        reading(step.source, {{"198.51.100.10", step.counter, step.counter}});
    const std::string row =
        "198.51.100.10|" + std::to_string(step.stored) + "|" + std::to_string(step.stored);
    EXPECT_EQ(stored, step.stored == 0 ? std::vector<std::string>{} : std::vector<std::string>{row})
        << step.counter;
  }
}

TEST_F(LastCountersTest, ClearZeroesTheCountersOfItsSourceAndOfNoneKnown) {
  store({{"198.51.100.10", "iptables", 10, 20},
         {"2001:db8:1::10", "ip6tables", 30, 40},
         {"198.51.100.11", "nft", 50, 60},
         {"198.51.100.12", "", 70, 80}});
  Database db = Database::openOrExit(path_.c_str());
  std::string error;
  ASSERT_TRUE(zeroLastCounters(db, CounterSource::kIptables, &error)) << error;
  EXPECT_EQ(lastCounters(),
            (std::vector<std::string>{"198.51.100.10|iptables|0|0", "198.51.100.11|nft|50|60",
                                      "198.51.100.12||0|0", "2001:db8:1::10|ip6tables|0|0"}));
}

}  // namespace
