#include "accounting/usage_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

// Value-initialised: every slot free.
std::unique_ptr<HostTable> emptyTable() {
  return std::make_unique<HostTable>();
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

}  // namespace
