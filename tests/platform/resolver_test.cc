#include "platform/resolver.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "support/child_process.h"
#include "support/temp_dir.h"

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

TEST(ResolverTest, ReverseLookupOfAnAddressTextTakesBothFamilies) {
  EXPECT_EQ(reverseLookupAddress("127.0.0.1"), "localhost");
  // Texts that are no address are never looked up.
  for (const char* text : {"", "localhost", "127.1", "198.51.100.300", "2001:db8::1%eth0",
                           "2001:db8::/64", "2001:db8:0:0:0:0:0:0:1"}) {
    EXPECT_EQ(reverseLookupAddress(text), std::nullopt) << text;
  }
}

// The machine's hosts file names no IPv6 address, and no test may ask a name server: a child of
// its own mount namespace sees a hosts file and a name service order of the test's own.
TEST(ResolverTest, AnIpv6AddressGetsItsNameFromTheHostsFile) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root for a mount namespace of its own";
  }
  const TempDir dir("resolver");
  std::ofstream(dir.path() + "/hosts") << "127.0.0.1 localhost\n"
                                          "2001:db8:1::10 lanhost6.lan lanhost6\n"
                                          "198.51.100.10 lanhost.lan lanhost\n";
  std::ofstream(dir.path() + "/nsswitch.conf") << "hosts: files\n";
  const std::string output = dir.path() + "/child.out";
  const pid_t child = child_process::startChild(output, [&] {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount((dir.path() + "/hosts").c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0 ||
        mount((dir.path() + "/nsswitch.conf").c_str(), "/etc/nsswitch.conf", nullptr, MS_BIND,
              nullptr) != 0) {
      std::perror("mount namespace");
      return 2;
    }
    int failures = 0;
    const auto expect = [&](const char* address, std::optional<std::string> name) {
      const std::optional<std::string> found = reverseLookupAddress(address);
      if (found != name) {
        std::printf("%s: [%s]\n", address, found.value_or("none").c_str());
        ++failures;
      }
    };
    expect("2001:db8:1::10", "lanhost6.lan");
    expect("2001:DB8:1:0:0:0:0:10", "lanhost6.lan");
    expect("198.51.100.10", "lanhost.lan");
    expect("2001:db8:1::11", std::nullopt);
    return failures == 0 ? 0 : 1;
  });
  EXPECT_EQ(child_process::waitForChild(child), 0) << child_process::readFile(output);
}

}  // namespace
