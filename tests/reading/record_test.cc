#include "reading/record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/database_fixture.h"
#include "database/last_counters.h"
#include "database/schema.h"
#include "support/capture.h"

namespace {

class RecordTest : public DatabaseTest {
 protected:
  // One reading of these counters through source, from the stored state to the commit; the
  // rows it wrote ("host|in|out", in order) and what it echoed.
  std::vector<std::string> reading(CounterSource source, const ListedCounters& listed,
                                   bool daily = false, std::string* echo = nullptr) {
    Database db = *Database::open(path_.c_str());
    std::string error;
    EXPECT_TRUE(ensureSchema(db, &error)) << error;
    Transaction transaction(db);
    EXPECT_TRUE(transaction.begin(&error)) << error;
    const auto last = readLastCounters(db, listed, source, &error);
    EXPECT_TRUE(last) << error;
    FdCapture out(STDOUT_FILENO);
    const WriteOutcome outcome =
        recordReading(db, "2026-03-01 10:00:00", difference(listed, *last), daily);
    EXPECT_TRUE(readingStored(outcome));
    EXPECT_TRUE(transaction.commit(&error)) << error;
    const std::string echoed = out.text();
    if (echo != nullptr) {
      *echo = echoed;
    }
    const std::vector<std::string> rows = select(
        "SELECT host, CAST(in_mb AS INTEGER), CAST(out_mb AS INTEGER) FROM bandwidthusage "
        "ORDER BY rowid;");
    EXPECT_EQ(outcome.rows, static_cast<int>(rows.size()));
    exec("DELETE FROM bandwidthusage;");
    return rows;
  }
};

TEST_F(RecordTest, RowsGetTheReadingsStampAndEchoAsTheWriterEchoesThem) {
  std::string echo;
  EXPECT_EQ(reading(CounterSource::kCommand, {{"198.51.100.10", 1000, 500, "aa:bb:cc:dd:ee:ff"}},
                    false, &echo),
            std::vector<std::string>{"198.51.100.10|1000|500"});
  EXPECT_EQ(echo,
            "Processing host [198.51.100.10]\n"
            "Trying to Insert SQL [INSERT INTO bandwidthusage (log_datetime,host,in_mb,out_mb,mac) "
            "VALUES ('2026-03-01 10:00:00','198.51.100.10',1000.0,500.0,'aa:bb:cc:dd:ee:ff');]\n");
  EXPECT_EQ(select("SELECT host, source, in_bytes, out_bytes FROM lastcounters;"),
            std::vector<std::string>{"198.51.100.10|command|1000|500"});
}

// Any number of hosts: each gets its row, its echo and its last counters.
TEST_F(RecordTest, EveryHostOfAReadingOfThousandsIsStored) {
  ListedCounters listed;
  for (int i = 0; i < 2500; ++i) {
    listed.push_back(
        {"10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1), 1000 + i, 500 + i});
  }
  std::string echo;
  const std::vector<std::string> rows = reading(CounterSource::kCommand, listed, true, &echo);
  ASSERT_EQ(rows.size(), 2500u);
  EXPECT_EQ(rows[2499], "10.0.9.250|3499|2999");
  std::size_t hosts = 0;
  for (std::size_t at = echo.find("Processing host ["); at != std::string::npos;
       at = echo.find("Processing host [", at + 1)) {
    ++hosts;
  }
  EXPECT_EQ(hosts, 2500u);
  EXPECT_EQ(value("SELECT COUNT(*) || ' ' || SUM(in_bytes) FROM lastcounters;"),
            "2500 " + std::to_string(2500 * 1000 + 2499 * 2500 / 2));
}

// Two firewalls set up side by side count the same traffic from different starting points: a
// reading through either must count each byte once, however often the readings switch.
TEST_F(RecordTest, SwitchingBackAndForthNeverCountsAByteTwice) {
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

}  // namespace
