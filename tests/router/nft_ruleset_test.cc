/*
 * Checks how nft's JSON listing of a table is reduced to a shape of names, set properties and rule
 * signatures. Two recorded listings, one with set elements and one without, are parsed and
 * compared; text written in place then covers a table of another family and input that is no
 * listing at all.
 */
#include "router/nft_ruleset.h"

#include <gtest/gtest.h>

#include <string>

#include "support/fixture_text.h"

namespace {

TEST(NftRulesetTest, ShapeOfTheTableAsNftListsIt) {
  NftTableShape shape;
  std::string error;
  ASSERT_TRUE(
      parseNftTableShape(fixtureText("router/nft-auto/table-after-swap.json"), shape, &error))
      << error;
  EXPECT_TRUE(shape.present);
  EXPECT_EQ(shape.counters,
            (std::set<std::string>{"other.down4", "other.down6", "other.up4", "other.up6"}));
  EXPECT_EQ(shape.sets.at("lan_interfaces").keys, std::vector<std::string>{"lan0"});
  EXPECT_EQ(shape.sets.at("wan_interfaces").keys, std::vector<std::string>{"wan0"});
  const NftSetShape& mac6 = shape.sets.at("mac6_a");
  EXPECT_EQ(mac6.type, "ether_addr . ipv6_addr");
  EXPECT_EQ(mac6.size, 2u);
  EXPECT_EQ(mac6.elements, 2u);
  EXPECT_EQ(shape.sets.at("up4_b").elements, 1u);
  EXPECT_EQ(shape.sets.at("mac6_b").elements, 1u);
  EXPECT_EQ(shape.chains.size(), 5u);

  // Without elements (-t) the same shape, the elements aside.
  NftTableShape terse;
  ASSERT_TRUE(
      parseNftTableShape(fixtureText("router/nft-auto/overview-after-swap.json"), terse, &error));
  EXPECT_TRUE(terse.present);
  // The size is a property of the set and stays 2; elements counts the entries listed, so it drops
  // to 0.
  EXPECT_EQ(terse.sets.at("mac6_a").elements, 0u);
  EXPECT_EQ(terse.sets.at("mac6_a").size, 2u);
  EXPECT_EQ(terse.chains.at("count").rules, shape.chains.at("count").rules);
}

TEST(NftRulesetTest, OtherTablesAndUnknownExpressions) {
  NftTableShape shape;
  std::string error;
  // Another table of the same names, and a rule of the program's table in a form it never
  // writes: its signature matches no rule of the program's.
  ASSERT_TRUE(parseNftTableShape(
      R"({"nftables": [{"table": {"family": "ip", "name": "vellumtap"}},)"
      R"( {"set": {"family": "ip", "table": "vellumtap", "name": "up4_a", "type": "ipv4_addr"}},)"
      R"( {"rule": {"family": "inet", "table": "vellumtap", "chain": "up_a", "expr": [)"
      R"({"set": {"op": "add", "elem": {"payload": {"protocol": "ip", "field": "saddr"}},)"
      R"( "set": "@up4_a"}}, {"limit": {"rate": 1}}]}}]})",
      shape, &error));
  // The only table object is of family ip, so the inet table is not present, although a rule of it
  // is still recorded below.
  EXPECT_FALSE(shape.present);
  EXPECT_TRUE(shape.sets.empty());
  // The set statement gives its operation, set name and payload; the limit expression is kept as a
  // question mark.
  EXPECT_EQ(shape.chains.at("up_a").rules, std::vector<std::string>{"add @up4_a { ip saddr } ?"});
  for (const char* text : {"", "Error: No such file or directory", "{}", R"({"nftables": {}})"}) {
    EXPECT_FALSE(parseNftTableShape(text, shape, &error)) << text;
  }
}

}  // namespace
