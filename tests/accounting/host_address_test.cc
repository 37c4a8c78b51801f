/*
 * Checks which texts pass as IPv4 or IPv6 addresses, and that canonicalHost rewrites IPv6
 * addresses to one spelling but leaves other text alone.
 */
#include "accounting/host_address.h"

#include <gtest/gtest.h>

namespace {

TEST(HostAddressTest, AddressesOfEitherFamilyUpToTheLongestText) {
  EXPECT_TRUE(isIpv4Address("198.51.100.10"));
  EXPECT_FALSE(isIpv4Address("198.51.100.10/32"));
  EXPECT_FALSE(isIpv4Address("198.51.100"));
  EXPECT_FALSE(isIpv4Address(""));
  EXPECT_TRUE(isIpv6Address("2001:db8::1"));
  EXPECT_TRUE(isIpv6Address("ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255"));  // 45 characters
  // The leading zero makes a five-digit group and 46 characters, one past the longest.
  EXPECT_FALSE(isIpv6Address("0ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255"));
  EXPECT_FALSE(isIpv6Address("2001:db8::1%eth0"));
  EXPECT_FALSE(isIpv6Address("[2001:db8::1]"));
  EXPECT_FALSE(isIpv6Address("198.51.100.10"));
  // Length 13 keeps the NUL and x after the 11 address characters; a check stopping at the NUL
  // would accept them.
  EXPECT_FALSE(isIpv6Address(std::string_view("2001:db8::1\0x", 13)));
}

TEST(HostAddressTest, IPv6HostsTakeOneTextAndEverythingElseStaysAsWritten) {
  struct Case {
    const char* text;
    const char* stored;
  };
  // In the second case the lone zero group stays 0, while the run of three becomes ::.
  const Case cases[] = {
      {"2001:DB8:0:0:0:0:0:10", "2001:db8::10"},
      {"2001:0db8:0000:0001:0000:0000:0000:0077", "2001:db8:0:1::77"},
      {"2001:db8::10", "2001:db8::10"},
      {"0:0:0:0:0:0:0:1", "::1"},
      {"::FFFF:198.51.100.1", "::ffff:198.51.100.1"},
      {"198.51.100.10", "198.51.100.10"},
      {"host-a.example", "host-a.example"},
      {"2001:db8::/64", "2001:db8::/64"},
      {"fe80::1%eth0", "fe80::1%eth0"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(canonicalHost(c.text), c.stored) << c.text;
  }
}

}  // namespace
