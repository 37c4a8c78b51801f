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

// The reading before is the host's latest in that direction, whatever day it was taken on.
TEST(SetDailyBandwidthForHostTest, FoldsAReadingAgainstTheOneBefore) {
  struct Case {
    const char* name;
    double previous;
    double bytes;
    double added;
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
    data_t host{};
    host.bytes_in[3] = 7;
    SetDailyBandwidthForHost(3, c.bytes, host.bytes_in, c.previous);
    EXPECT_EQ(host.bytes_in[3], 7 + c.added) << c.name;
  }
}

TEST(SetDailyBandwidthForHostTest, ChangesOnlyTheGivenSlot) {
  data_t host{};
  SetDailyBandwidthForHost(5, 50, host.bytes_in, 10);
  EXPECT_EQ(host.bytes_in[5], 40);
  EXPECT_EQ(host.previous_bytes_in[5], 0);  // recording the reading is the caller's step
  EXPECT_EQ(host.last_bytes_in, 0);
  for (int bad : {-1, MAX_RANGE, 1000}) {
    SetDailyBandwidthForHost(bad, 50, host.bytes_in, 10);
  }
  double sum = 0;
  for (double amount : host.bytes_in) {
    sum += amount;
  }
  EXPECT_EQ(sum, 40);
}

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
    EXPECT_EQ(ConvertBytesStringToNumber(text, 'B'), std::strtod(text, nullptr)) << text;
  }
}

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
