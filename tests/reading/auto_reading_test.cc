#include "reading/auto_reading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/database_fixture.h"
#include "database/last_counters.h"
#include "database/schema.h"
#include "reading/record.h"
#include "support/capture.h"

namespace {

constexpr DateValue kToday = 20270103;

class AutoReadingTest : public DatabaseTest {
 protected:
  // A reading of listed on kToday (no swap, so no nft runs), recorded and committed; the rows it
  // gained as "host|in|out".
  std::vector<std::string> read(const CountingListing& listed, AutomaticDifference* kept) {
    Database db = *Database::open(path_.c_str());
    std::string error;
    EXPECT_TRUE(ensureSchema(db, &error)) << error;
    Transaction transaction(db);
    EXPECT_TRUE(transaction.begin(&error)) << error;
    FdCapture out(STDOUT_FILENO);
    std::optional<AutomaticDifference> reading = automaticDifference(db, listed, kToday);
    EXPECT_TRUE(reading.has_value());
    if (!reading) {
      return {};
    }
    EXPECT_TRUE(
        readingStored(recordReading(db, "2027-01-03 10:00:00", reading->difference, false)));
    EXPECT_TRUE(transaction.commit(&error)) << error;
    std::vector<std::string> rows;
    for (const UsageRow& row : reading->difference.rows) {
      rows.push_back(row.host + "|" + std::to_string(row.inBytes) + "|" +
                     std::to_string(row.outBytes));
    }
    *kept = std::move(*reading);
    return rows;
  }
};

// The day after a swap: the frozen generation b still holds yesterday's last counters, the live
// generation a counts today; an address in both is one row, and the static counters of the same
// address are neither read nor kept.
TEST_F(AutoReadingTest, BothGenerationsByDifferenceOneRowPerAddress) {
  exec(
      "INSERT INTO lastcounters (host, source, in_bytes, out_bytes) VALUES "
      "('198.51.100.10', 'nftset:a', 100, 50), ('198.51.100.10', 'nft', 999, 999), "
      "('198.51.100.11', 'nftset:b', 10, 10), ('other', 'nft:other', 7, 2);");
  CountingListing listed;
  listed.live = {Generation::kA, kToday};
  GenerationCounters& a = listed.generations[indexOf(Generation::kA)];
  a.hosts = {{"198.51.100.10", 300, 150, "aa:bb:cc:00:00:01"}, {"2001:db8::12", 0, 0, ""}};
  a.learnt = {{"aa:bb:cc:00:00:01", "198.51.100.10"}};
  a.holdsElements = true;
  a.sizes = SetSizes(6, 64);
  GenerationCounters& b = listed.generations[indexOf(Generation::kB)];
  b.hosts = {{"198.51.100.11", 30, 40, ""}, {"198.51.100.10", 5, 5, ""}};
  b.withoutEthernet = {"198.51.100.11"};
  b.holdsElements = true;
  listed.other = {"other", 17, 8};

  AutomaticDifference reading;
  EXPECT_EQ(
      read(listed, &reading),
      (std::vector<std::string>{"198.51.100.11|20|30", "198.51.100.10|205|105", "other|10|6"}));
  EXPECT_EQ(reading.renew, Generation::kB);
  EXPECT_EQ(reading.sizes, SetSizes(6, 64));
  EXPECT_EQ(reading.learnt.size(), 1u);
  EXPECT_EQ(reading.withoutEthernet, std::vector<std::string>{"198.51.100.11"});
  EXPECT_TRUE(reading.difference.switched.empty());
  EXPECT_EQ(select("SELECT host, source, in_bytes, out_bytes FROM lastcounters ORDER BY host, "
                   "source;"),
            (std::vector<std::string>{"198.51.100.10|nftset:a|300|150",
                                      "198.51.100.10|nftset:b|5|5", "198.51.100.11|nftset:b|30|40",
                                      "2001:db8::12|nftset:a|0|0", "other|nft:other|17|8"}));

  // The renewal done, b is empty: its last counters go, and a reads on by difference.
  b = GenerationCounters{};
  b.sizes = SetSizes(6, 64);
  a.hosts[0].in = 310;
  EXPECT_EQ(read(listed, &reading), (std::vector<std::string>{"198.51.100.10|10|0"}));
  EXPECT_FALSE(reading.renew.has_value());
  EXPECT_EQ(select("SELECT host, source FROM lastcounters ORDER BY host, source;"),
            (std::vector<std::string>{"198.51.100.10|nftset:a", "2001:db8::12|nftset:a",
                                      "other|nft:other"}));
}

}  // namespace
