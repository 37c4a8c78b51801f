#include "router/interfaces.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixture_text.h"

namespace {

// ip 6.1's output in a router namespace: lan0 and wan0 with addresses of both families (the
// default routes leave by wan0), dn0 and ll0 up with link-local addresses only, dn1 down with an
// IPv4 address, br-guest up with a global IPv6 address only, lo.
TEST(InterfacesTest, WanByTheDefaultRoutesLanByTheirAddresses) {
  std::vector<std::string> refused;
  std::string error;
  const std::optional<CountingInterfaces> chosen =
      chooseInterfaces(fixtureText("router/nft-auto/ip-route-default.json"),
                       fixtureText("router/nft-auto/ip6-route-default.json"),
                       fixtureText("router/nft-auto/ip-addr.json"), &refused, &error);
  ASSERT_TRUE(chosen.has_value()) << error;
  EXPECT_EQ(chosen->wan, std::vector<std::string>{"wan0"});
  EXPECT_EQ(chosen->lan, (std::vector<std::string>{"lan0", "br-guest"}));
  EXPECT_TRUE(refused.empty());
}

TEST(InterfacesTest, NextHopsEmptyTablesAndRefusedNames) {
  const char* routes =
      R"([{"dst":"default","flags":[],"nexthops":[{"gateway":"203.0.113.9","dev":"wan1"},)"
      R"({"gateway":"203.0.113.10","dev":"wan0"}]}])";
  const char* links =
      R"([{"ifname":"wan0","flags":["UP"],"addr_info":[{"family":"inet","scope":"global"}]},)"
      R"({"ifname":"br lan","flags":["UP"],"addr_info":[{"family":"inet","scope":"global"}]},)"
      R"({"ifname":"lan-with-a-long-name","flags":["UP"],"addr_info":[{"family":"inet"}]},)"
      R"({"ifname":"wg0","flags":["POINTOPOINT","UP"],"addr_info":[{"family":"inet6","scope":"global"}]}])";
  std::vector<std::string> refused;
  std::string error;
  // ip of some versions prints nothing at all for an empty table.
  const std::optional<CountingInterfaces> chosen =
      chooseInterfaces(routes, "", links, &refused, &error);
  ASSERT_TRUE(chosen.has_value()) << error;
  EXPECT_EQ(chosen->wan, (std::vector<std::string>{"wan1", "wan0"}));
  EXPECT_EQ(chosen->lan, std::vector<std::string>{"wg0"});
  EXPECT_EQ(refused, (std::vector<std::string>{"br lan", "lan-with-a-long-name"}));

  EXPECT_FALSE(chooseInterfaces("Error: ...", "[]", "[]", nullptr, &error).has_value());
  EXPECT_EQ(error, "not the JSON of ip -j route");
  EXPECT_FALSE(chooseInterfaces("[]", "[]", R"({"ifname":"x"})", nullptr, &error).has_value());
  EXPECT_EQ(error, "not the JSON of ip -j addr");
}

TEST(InterfacesTest, NamesThatMayGoIntoAnNftCommand) {
  for (const char* name :
       {"eth0", "br-lan", "eth0.2", "wlan0@phy", "pppoe_wan", "a", "fifteen-chars15"}) {
    EXPECT_TRUE(isInterfaceName(name)) << name;
  }
  for (const char* name :
       {"", "sixteen-chars-16", "br lan", "lan\"; flush ruleset", "eth0;", "wan*", "ñ0", "a\nb"}) {
    EXPECT_FALSE(isInterfaceName(name)) << name;
  }
}

}  // namespace
