#include "accounting/usage_table.h"

#include <gtest/gtest.h>

#include <cstdio>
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

}  // namespace
