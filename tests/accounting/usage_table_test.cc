/*
 * Checks the host table without the parser: finding a slot, folding counter readings into daily
 * amounts, and converting units. Two of the functions do half of a step and leave the rest to the
 * caller. findHostSlot returns an index but does not write the host there, and
 * SetDailyBandwidthForHost adds to a day but does not record the reading. The helpers and tests
 * here do the missing half themselves.
 */
#include "accounting/usage_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

std::unique_ptr<HostTable> emptyTable() {
  auto table = std::make_unique<HostTable>();
  resetList(*table, MAX_CLIENTCOUNT);
  return table;
}

// The slots are first filled with 7, since a new table is all zeros and would pass without any
// reset.
TEST(HostTableTest, ResetListEmptiesEverySlot) {
  auto table = std::make_unique<HostTable>();
  for (data_t& host : *table) {
    std::snprintf(host.ip, sizeof host.ip, "198.51.100.1");
    for (int d = 0; d < MAX_RANGE; ++d) {
      host.bytes_in[d] = host.bytes_out[d] = host.previous_bytes_in[d] =
          host.previous_bytes_out[d] = 7;
    }
  }
  resetList(*table, MAX_CLIENTCOUNT);
  for (const data_t& host : *table) {
    EXPECT_EQ(host.ip[0], '\0');
    for (int d = 0; d < MAX_RANGE; ++d) {
      EXPECT_EQ(host.bytes_in[d] + host.bytes_out[d] + host.previous_bytes_in[d] +
                    host.previous_bytes_out[d],
                0);
    }
  }
}

TEST(HostTableTest, SlotRule) {
  auto table = emptyTable();
  EXPECT_EQ(findHostSlot(*table, "198.51.100.1"), 0);  // free
  std::snprintf((*table)[0].ip, MAX_IPADDRESS_LENGTH, "198.51.100.10");
  std::snprintf((*table)[1].ip, MAX_IPADDRESS_LENGTH, "host-a.example");
  struct Case {
    const char* host;
    int slot;
  } const cases[] = {
      {"198.51.100.10", 0},  {"198.51.100.1", 2},   {"198.51.100.100", 2},
      {"HOST-A.EXAMPLE", 1}, {"host-a.example", 1}, {"host-a", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(findHostSlot(*table, c.host), c.slot) << c.host;
  }
}

// Writing the text into the slot is what claims it, so the next lookup moves on by one. In a full
// table a new host gives -1, which must not be used as an index, while known hosts are still
// found.
TEST(HostTableTest, FullTableHasNoSlotForANewHost) {
  auto table = emptyTable();
  for (int i = 0; i < MAX_CLIENTCOUNT; ++i) {
    const std::string host = "198.51.100." + std::to_string(i);
    const int slot = findHostSlot(*table, host);
    ASSERT_EQ(slot, i);
    std::snprintf((*table)[static_cast<std::size_t>(slot)].ip, MAX_IPADDRESS_LENGTH, "%s",
                  host.c_str());
  }
  EXPECT_EQ(findHostSlot(*table, "203.0.113.1"), -1);
  EXPECT_EQ(findHostSlot(*table, "198.51.100.100"), 100);
}

// Feeds readings into one day slot as the parser does: fold, then record the reading.
struct Reading {
  // With newDate set, the reading is compared with the last one of the day before, otherwise with
  // the last one of its own day.
  int day;
  double bytes;
  int newDate;
};

double foldAll(data_t& host, std::initializer_list<Reading> readings) {
  for (const Reading& r : readings) {
    SetDailyBandwidthForHost(r.day, r.bytes, host.bytes_in, host.previous_bytes_in, r.newDate);
    // Has to follow the fold. Recorded first, a reading of the same day would be compared with
    // itself and add 0.
    host.previous_bytes_in[r.day] = r.bytes;
  }
  // Adds up all days, so an amount that landed in a wrong slot is counted as well.
  double sum = 0;
  for (double amount : host.bytes_in) {
    sum += amount;
  }
  return sum;
}

// A rise adds the difference and a fall adds the whole reading. After 100 on day 2, a flagged 130
// on day 3 adds 30, total 130. If the 100 was on day 1, day 2 has no reading and the whole 130 is
// added, total 230. A negative reading adds nothing, and neither does the one that follows it.
TEST(SetDailyBandwidthForHostTest, FoldsCounterReadings) {
  struct Case {
    const char* name;
    std::initializer_list<Reading> readings;
    double total;
  } const cases[] = {
      {"rising and reset", {{0, 100, 0}, {0, 250, 0}, {0, 40, 0}, {0, 90, 0}}, 340},
      {"equal reading adds nothing", {{0, 100, 0}, {0, 100, 0}}, 100},
      {"zero reading, then whole", {{0, 100, 0}, {0, 0, 0}, {0, 30, 0}}, 130},
      {"negative reading spoils the next comparison", {{0, 100, 0}, {0, -5, 0}, {0, 120, 0}}, 100},
      {"new day compares with the day before", {{2, 100, 0}, {3, 130, 1}}, 130},
      {"new day after an empty day counts whole", {{1, 100, 0}, {3, 130, 1}}, 230},
      {"new-date flag on day 0 uses day 0", {{0, 100, 0}, {0, 130, 1}}, 130},
      {"no flag on a later day uses its own slot", {{2, 100, 0}, {3, 130, 0}}, 230},
  };
  for (const Case& c : cases) {
    data_t host{};
    EXPECT_EQ(foldAll(host, c.readings), c.total) << c.name;
  }
}

// 50 is compared with the 10 of day 4, so day 5 gets 40. Indexes below 0 or from MAX_RANGE up are
// ignored, so the sum stays 40.
TEST(SetDailyBandwidthForHostTest, ChangesOnlyTheGivenSlot) {
  data_t host{};
  host.previous_bytes_in[4] = 10;
  SetDailyBandwidthForHost(5, 50, host.bytes_in, host.previous_bytes_in, 1);
  EXPECT_EQ(host.bytes_in[5], 40);
  EXPECT_EQ(host.previous_bytes_in[5], 0);  // recording the reading is the caller's step
  for (int bad : {-1, MAX_RANGE, 1000}) {
    SetDailyBandwidthForHost(bad, 50, host.bytes_in, host.previous_bytes_in, 1);
  }
  double sum = 0;
  for (double amount : host.bytes_in) {
    sum += amount;
  }
  EXPECT_EQ(sum, 40);
}

// The number is scaled up by the letter in the text and down by the wanted unit: 1G in 'M' is
// 1073741824 / 1048576 = 1024. An unknown unit such as 'x' leaves the amount as it is. Infinite,
// not-a-number and overflowing values become 0, so they cannot spoil later sums.
TEST(ConvertBytesStringToNumberTest, TextToUnit) {
  struct Case {
    const char* text;
    char unit;
    double want;
  } const cases[] = {
      {"2097152", 'M', 2},
      {"2097152", 'm', 2},
      {"12K", 'K', 12},
      {"1G", 'M', 1024},
      {"1.5M", 'B', 1572864},
      {"abc", 'B', 0},
      {"", 'M', 0},
      {"-5M", 'M', -5.0 / 1048576},
      {"3", 'G', 3.0 / 1073741824},
      {"1099511627776", 'T', 1},
      {"2k", 'B', 2048},
      {"2mK", 'B', 2048},  // K is tested first, anywhere in the text
      {"12abc", 'B', 12},
      {"1e3", 'B', 1000},
      {"inf", 'B', 0},
      {"nan", 'B', 0},
      {"1e999", 'M', 0},
      {"  42", 'x', 42},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(ConvertBytesStringToNumber(c.text, c.unit), c.want)
        << c.text << " to " << c.unit;
  }
  EXPECT_EQ(ConvertBytesStringToNumber(nullptr, 'M'), 0);
  // Long counters round exactly as strtod rounds them.
  for (const char* text : {"9007199254740993", "1234567890123456789", "9999999999999999999",
                           "18446744073709551615", "123456789012345678901234", "0", "007"}) {
    // Compared exactly, since EXPECT_DOUBLE_EQ would let a wrong last bit pass. 9007199254740993
    // is 2^53 + 1, the first whole number that a double cannot hold.
    EXPECT_EQ(ConvertBytesStringToNumber(text, 'B'), std::strtod(text, nullptr)) << text;
  }
}

// The amount is in megabytes: 3 in 'K' is 3 * 1024 = 3072, and 2048 in 'G' is 2048 / 1024 = 2. The
// unit letter may be large or small.
TEST(ConvertMBytesToNumberTest, MegabytesToUnit) {
  struct Case {
    double amount;
    char unit;
    double want;
  } const cases[] = {
      {1.5, 'B', 1572864}, {2048, 'G', 2},    {2048, 'g', 2}, {3, 'K', 3072},
      {1048576, 'T', 1},   {1, 'M', 1048576}, {0, 'B', 0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(ConvertMBytesToNumber(c.amount, c.unit), c.want) << c.amount << c.unit;
  }
}

}  // namespace
