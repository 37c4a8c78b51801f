#include "platform/resolver.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Host order, so the table reads like the dotted texts.
constexpr std::uint32_t ipv4(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  return (a << 24) | (b << 16) | (c << 8) | d;
}

TEST(ParseIPv4Test, ReadsWhatInetAddrAccepts) {
  const struct {
    const char* text;
    std::uint32_t hostOrder;
  } cases[] = {
      {"198.51.100.7", ipv4(198, 51, 100, 7)},
      {"0.0.0.0", 0},
      {"255.255.255.254", ipv4(255, 255, 255, 254)},
      // Shortened forms: the last part fills the remaining bytes.
      {"127.1", ipv4(127, 0, 0, 1)},
      {"203.0.113", ipv4(203, 0, 0, 113)},
      {"3405803781", ipv4(203, 0, 113, 5)},
      {"0x7f.1", ipv4(127, 0, 0, 1)},
  };
  for (const auto& c : cases) {
    const auto value = parseIPv4(c.text);
    ASSERT_TRUE(value.has_value()) << c.text;
    EXPECT_EQ(ntohl(*value), c.hostOrder) << c.text;
  }
}

TEST(ParseIPv4Test, RejectsNamesAndTheAllOnesAddress) {
  // inet_addr gives INADDR_NONE for all of these, 255.255.255.255 included.
  for (const char* text :
       {"255.255.255.255", "localhost", "", "198.51.100.256", "host.example", "1.2.3.4.5", "-1"}) {
    EXPECT_FALSE(parseIPv4(text).has_value()) << text;
  }
}

// This machine's hosts file holds 127.0.0.1 as localhost; nothing here reaches a name server.
TEST(ResolverTest, LooksUpLoopbackInTheHostsFile) {
  EXPECT_EQ(reverseLookup(htonl(ipv4(127, 0, 0, 1))), "localhost");
  EXPECT_EQ(forwardLookup("localhost"), "127.0.0.1");
}

TEST(ResolverTest, ForwardLookupOfAnAddressTextGivesItBack) {
  // The resolver answers numeric texts itself, without asking the name service.
  EXPECT_EQ(forwardLookup("255.255.255.255"), "255.255.255.255");
  EXPECT_EQ(forwardLookup("127.0.0.1"), "127.0.0.1");
}

}  // namespace
