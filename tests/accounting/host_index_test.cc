/*
 * Checks an index that maps host texts to positions in a list kept by the caller. The index is
 * handed a callback that turns a position back into its text, so the list must hold the host at
 * the position given for it. Lookups ignore letter case, while sameHostText compares exactly.
 */
#include "accounting/host_index.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Hosts are found by their text, letter case aside, however many the index grows to hold; a
// cleared index knows none of them.
TEST(HostIndexTest, FindsEveryHostLetterCaseAsideAndForgetsThemWhenCleared) {
  std::vector<std::string> hosts;
  const auto textAt = [&hosts](std::size_t at) -> std::string_view { return hosts[at]; };
  HostIndex index;
  for (int i = 0; i < 20000; ++i) {
    hosts.push_back("host-" + std::to_string(i) + ".example");
    // The host is pushed first, so its position, size() - 1, is already readable through textAt.
    ASSERT_EQ(index.findOrAdd(hosts.back(), hosts.size() - 1, textAt), hosts.size() - 1) << i;
  }
  struct Case {
    std::string host;
    std::optional<std::size_t> at;
  } const cases[] = {
      {"host-0.example", 0},
      {"HOST-0.EXAMPLE", 0},
      {"Host-19999.Example", 19999},
      {"host-20000.example", {}},
      {"host-0.example.", {}},
      {"host-0", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(index.find(c.host, textAt), c.at) << c.host;
  }
  // Found, never added twice.
  EXPECT_EQ(index.findOrAdd("HOST-7.example", 99999, textAt), 7u);
  EXPECT_FALSE(index.empty());
  index.clear();
  EXPECT_TRUE(index.empty());
  EXPECT_EQ(index.find("host-0.example", textAt), std::nullopt);
  // Clearing the index leaves the vector as it was, so position 5 still reads host-5.example
  // through textAt.
  EXPECT_EQ(index.findOrAdd("host-5.example", 5, textAt), 5u);
  EXPECT_EQ(index.find("HOST-5.EXAMPLE", textAt), 5u);
}

TEST(HostIndexTest, SameHostTextIsAnExactMatch) {
  EXPECT_TRUE(sameHostText("198.51.100.1", "198.51.100.1"));
  EXPECT_TRUE(sameHostText("", ""));
  EXPECT_FALSE(sameHostText("198.51.100.1", "198.51.100.2"));
  EXPECT_FALSE(sameHostText("198.51.100.1", "198.51.100.10"));
  EXPECT_FALSE(sameHostText("298.51.100.1", "198.51.100.1"));
  EXPECT_FALSE(sameHostText("Router.lan", "router.lan"));  // the index settles letter case
}

}  // namespace
