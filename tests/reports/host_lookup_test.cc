#include "reports/host_lookup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// Only what this machine's hosts file holds: 127.0.0.1 as localhost. Unknown names and
// addresses are covered in host_lookup_netns_test.cc, inside a namespace of the test's own.
TEST(GetHostNameOrIPTest, AddressGivesNameAndNameGivesAddress) {
  EXPECT_EQ(GetHostNameOrIP("127.0.0.1"), "localhost");
  EXPECT_EQ(GetHostNameOrIP("localhost"), "127.0.0.1");
  EXPECT_EQ(GetHostNameOrIP("LOCALHOST"), "127.0.0.1");
}

TEST(GetHostNameOrIPTest, ShortenedAddressIsReverseLookedUp) {
  // inet_addr accepts "127.1" as 127.0.0.1, so it is an address, not a name.
  EXPECT_EQ(GetHostNameOrIP("127.1"), "localhost");
}

TEST(GetHostNameOrIPTest, AllOnesAddressIsLookedUpAsAName) {
  // A reverse lookup would give a name or nothing; the forward path gives the dotted text back.
  EXPECT_EQ(GetHostNameOrIP("255.255.255.255"), "255.255.255.255");
}

TEST(GetHostNameOrIPTest, EachCallReturnsItsOwnText) {
  auto first = GetHostNameOrIP("127.0.0.1");
  ASSERT_TRUE(first.has_value());
  std::memset(first->data(), 'x', first->size());
  first.reset();
  EXPECT_EQ(GetHostNameOrIP("127.0.0.1"), "localhost");
}

TEST(GetHostNameOrIPTest, NullTextFindsNothing) {
  EXPECT_FALSE(GetHostNameOrIP(nullptr));
}

}  // namespace
