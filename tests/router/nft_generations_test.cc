/*
 * Checks the names, rules and command batches of the two counting generations, a and b, against
 * expected text and a listing captured from nft. A rule has a text, which is sent to nft, and a
 * signature, which must equal what nft lists for it; listedTable supplies that listing. The live
 * generation and its first day are stored in the comments of the count chain's rules, so comments
 * and set names must convert both ways. The last tests pin the order of rules and commands.
 */
#include "router/nft_generations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "router/nft_ruleset.h"
#include "support/fixture_text.h"

namespace {

// The table as the real nft 1.0.6 lists it after the set-up's batch (sets of 2 elements, LAN
// lan0, WAN wan0, generation a from 20270103), traffic, and a swap to generation b from
// 20270104.
NftTableShape listedTable() {
  NftTableShape shape;
  std::string error;
  // EXPECT and not ASSERT, because an ASSERT returns without a value and cannot be used in a
  // function that returns one.
  EXPECT_TRUE(
      parseNftTableShape(fixtureText("router/nft-auto/table-after-swap.json"), shape, &error))
      << error;
  return shape;
}

// Keeps the rules' order, so comparing the result with a listed chain also compares the order.
std::vector<std::string> signatures(const std::vector<CountingRule>& rules) {
  std::vector<std::string> all;
  for (const CountingRule& rule : rules) {
    all.push_back(rule.signature);
  }
  return all;
}

TEST(NftGenerationsTest, CommentsNameTheGenerationAndItsDay) {
  const LiveGeneration b{Generation::kB, 20270104};
  EXPECT_EQ(generationComment(b), "vellumtap generation b from 20270104");
  EXPECT_EQ(generationOfComment(generationComment(b)), b);
  EXPECT_EQ(generationOfComment("vellumtap generation a from 20240229"),
            (LiveGeneration{Generation::kA, 20240229}));
  // 2023 had no 29 February, so the day must exist in the calendar. "2027-1-4" and "+2027014" are
  // eight characters long, so a check of length alone would let them through.
  for (const char* comment :
       {"", "vellumtap generation c from 20270104", "vellumtap generation a from 20230229",
        "vellumtap generation a from 2027010", "vellumtap generation a from 202701040",
        "vellumtap generation a since 20270104", "vellumtap generation a from 2027-1-4",
        "vellumtap generation a from +2027014", "other generation a from 20270104"}) {
    EXPECT_FALSE(generationOfComment(comment).has_value()) << comment;
  }
}

TEST(NftGenerationsTest, SetNamesRoundTripAndOthersAreNone) {
  for (const Generation generation : kGenerations) {
    for (const SetRole role : kSetRoles) {
      const std::optional<GenerationSet> back = generationSetOfName(setName(role, generation));
      ASSERT_TRUE(back.has_value()) << setName(role, generation);
      EXPECT_EQ(back->role, role);
      EXPECT_EQ(back->generation, generation);
    }
  }
  EXPECT_EQ(setName(SetRole::kMac6, Generation::kB), "mac6_b");
  // A name needs a known role and a known generation in lower case; the interface sets belong to
  // no generation and so give none.
  for (const char* name : {"lan_interfaces", "up4", "up4_c", "UP4_a", "in.198.51.100.10"}) {
    EXPECT_FALSE(generationSetOfName(name).has_value()) << name;
  }
}

// What the set-up compares a listing with must be what nft lists for the rules it wrote, or
// every set-up would rewrite them.
TEST(NftGenerationsTest, RulesAreListedAsTheirSignatures) {
  const NftTableShape shape = listedTable();
  ASSERT_TRUE(shape.present);
  for (const Generation generation : kGenerations) {
    for (const bool up : {true, false}) {
      const std::string chain = chainName(up, generation);
      ASSERT_TRUE(shape.chains.contains(chain)) << chain;
      EXPECT_EQ(shape.chains.at(chain).rules, signatures(generationRules(up, generation))) << chain;
      // Without a hook a chain sees no packets by itself; these are reached only through the jumps
      // in the count chain.
      EXPECT_TRUE(shape.chains.at(chain).hook.empty());
    }
  }
  const LiveGeneration live{Generation::kB, 20270104};
  const NftChainShape& count = shape.chains.at(kNftCountChain);
  EXPECT_EQ(count.rules, signatures(countRules(live)));
  EXPECT_EQ(count.comments, (std::vector<std::string>(2, generationComment(live))));
  EXPECT_EQ(count.hook, "forward");
  // Chains on one hook run from low priority to high, so this one comes after a filter chain at
  // the usual 0 and does not see packets dropped there.
  EXPECT_EQ(count.priority, 10);
  for (const Generation generation : kGenerations) {
    for (const SetRole role : kSetRoles) {
      const std::string name = setName(role, generation);
      ASSERT_TRUE(shape.sets.contains(name)) << name;
      EXPECT_EQ(shape.sets.at(name).type, setType(role)) << name;
    }
  }
}

TEST(NftGenerationsTest, UploadCountsBeforeItLearnsHardwareAddresses) {
  // A packet without an Ethernet header ends the first rule that reads one: the address and
  // overflow rules must all come before the mac sets' updates.
  const std::vector<CountingRule> up = generationRules(true, Generation::kA);
  ASSERT_EQ(up.size(), 6u);
  EXPECT_EQ(up[0].text, "update @up4_a { ip saddr counter }");
  // Has to follow the update: a new address is first added to the set and then no longer matches
  // "!=". In a full set the update adds nothing, so the packet matches here and goes to other.up4.
  // The other way round, each new address's first packet would be counted twice.
  EXPECT_EQ(up[1].text, "ip saddr != @up4_a counter name \"other.up4\"");
  EXPECT_EQ(up[3].text, "ip6 saddr != @up6_a counter name \"other.up6\"");
  EXPECT_EQ(up[4].text, "update @mac4_a { ether saddr . ip saddr counter }");
  const std::vector<CountingRule> down = generationRules(false, Generation::kB);
  ASSERT_EQ(down.size(), 4u);
  EXPECT_EQ(down[0].text, "update @down4_b { ip daddr counter }");
  EXPECT_EQ(down[3].text, "ip6 daddr != @down6_b counter name \"other.down6\"");
  // Traffic from WAN to LAN is download, which is why the down chains key on the destination
  // address.
  EXPECT_EQ(countRules({Generation::kA, 20270103})[1].text,
            "iifname @wan_interfaces oifname @lan_interfaces jump down_a comment \"vellumtap "
            "generation a from 20270103\"");
}

TEST(NftGenerationsTest, BatchesAreOneCommandLineInAnOrderNftTakes) {
  EXPECT_EQ(nftBatchCommand({"add table inet t", "add chain inet t c"}),
            (std::vector<std::string>{"nft", "add table inet t; add chain inet t c"}));
  // With -c nft only checks the commands and changes nothing.
  EXPECT_EQ(nftBatchCommand({"add table inet t"}, true),
            (std::vector<std::string>{"nft", "-c", "add table inet t"}));

  const std::vector<std::string> swap = switchCommands({Generation::kB, 20270104});
  ASSERT_EQ(swap.size(), 3u);
  // The old jumps must go first; if they stayed, packets would pass through both generations and
  // be counted in each.
  EXPECT_EQ(swap[0], "flush chain inet vellumtap count");
  EXPECT_NE(swap[1].find("jump up_b comment \"vellumtap generation b from 20270104\""),
            std::string::npos);

  // A set can only go once no rule uses it, and must be back before its rules are.
  const std::vector<std::string> renew = renewCommands(Generation::kA, {8, 8, 8, 8, 8, 8});
  // Gives the index of the first command with this start, or renew.size() if there is none, so a
  // missing command on the left of EXPECT_LT fails the check.
  const auto first = [&](const std::string& start) {
    return std::find_if(renew.begin(), renew.end(),
                        [&](const std::string& c) { return c.starts_with(start); }) -
           renew.begin();
  };
  EXPECT_LT(first("flush chain inet vellumtap down_a"), first("delete set"));
  EXPECT_LT(first("add set inet vellumtap mac6_a { type ether_addr . ipv6_addr; size 8;"),
            first("add rule"));
  // Renewing a must not name anything of b, so that b's rules and counts stay as they are during
  // the renewal.
  EXPECT_EQ(std::count_if(renew.begin(), renew.end(),
                          [](const std::string& c) { return c.find("_b") != std::string::npos; }),
            0);

  const std::vector<std::string> whole =
      wholeCountingCommands("t", {"br-lan", "wlan0"}, {"wan"}, 16, {Generation::kA, 20270103});
  EXPECT_EQ(whole.front(), "add table inet t");
  EXPECT_EQ(whole[2], "add element inet t lan_interfaces { \"br-lan\", \"wlan0\" }");
  // The count rules come last because nft refuses a rule that jumps to a chain or names a set not
  // yet there.
  EXPECT_TRUE(whole.back().starts_with("add rule inet t count "));
}

}  // namespace
