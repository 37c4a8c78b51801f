/*
 * Follows per-address counting with iptables from its inputs to its commands. LAN prefixes are
 * parsed from text or taken from interface addresses, a chain listing is read back into rules, and
 * a plan compares those rules with the addresses on offer to say which to add, remove or refuse.
 * Commands are compared as argument vectors. Prefixes and rules are the types shared by these
 * steps, so the form they are stored in has to be exact: a rule is found and deleted again by its
 * own text.
 */
#include "router/iptables_auto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(IptablesAutoTest, OnlyCanonicalPrefixesAreTaken) {
  struct Case {
    const char* text;
    const char* taken;  // nullptr: refused
  };
  const Case cases[] = {
      {"198.51.100.0/24", "198.51.100.0/24"},
      {"2001:db8:1::/64", "2001:db8:1::/64"},
      {"203.0.113.128/25", "203.0.113.128/25"},
      {"0.0.0.0/0", "0.0.0.0/0"},
      {"198.51.100.10/32", "198.51.100.10/32"},
      {"198.51.100.1/24", nullptr},    // host bits set
      {"2001:db8:1::1/64", nullptr},   // host bits set
      {"2001:DB8:1::/64", nullptr},    // not as inet_ntop writes it
      {"2001:db8:1:0::/64", nullptr},  // likewise
      {"198.51.100.0/33", nullptr},    // past the family's bits
      {"2001:db8::/129", nullptr},
      {"198.51.100.0/024", nullptr},  // a length written another way
      {"198.51.100.0/", nullptr},
      {"198.51.100.0", nullptr},  // no length
      {"198.51.100.0/24 -j ACCEPT", nullptr},
      {"-s 198.51.100.0/24", nullptr},
      {"198.51.100.0/-1", nullptr},
      {"::ffff:198.51.100.0/120", "::ffff:198.51.100.0/120"},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<LanPrefix> prefix = parseLanPrefix(c.text);
    if (c.taken == nullptr) {
      EXPECT_FALSE(prefix) << c.text;
    } else {
      ASSERT_TRUE(prefix) << c.text;
      // An accepted prefix has to give back the very text it was read from.
      EXPECT_EQ(prefix->text(), c.taken);
    }
  }
}

TEST(IptablesAutoTest, PrefixesHoldTheirOwnFamilysAddressesOnly) {
  const LanPrefix v4 = *parseLanPrefix("198.51.100.0/24");
  const LanPrefix v6 = *parseLanPrefix("2001:db8:1::/64");
  // A length that ends inside a byte: 27 bits leave 5 for hosts, so the network runs from 96 to
  // 127, and the checks below try 127 and the neighbours 95 and 128.
  const LanPrefix odd = *parseLanPrefix("203.0.113.96/27");
  EXPECT_TRUE(prefixHolds(v4, "198.51.100.0"));
  EXPECT_TRUE(prefixHolds(v4, "198.51.100.255"));
  EXPECT_FALSE(prefixHolds(v4, "198.51.101.1"));
  // The mapped form of an address inside the network is still an IPv6 address and is not held.
  EXPECT_FALSE(prefixHolds(v4, "::ffff:198.51.100.10"));
  EXPECT_TRUE(prefixHolds(v6, "2001:db8:1::10"));
  EXPECT_TRUE(prefixHolds(v6, "2001:db8:1:0:ffff:ffff:ffff:ffff"));
  EXPECT_FALSE(prefixHolds(v6, "2001:db8:1:1::10"));
  EXPECT_FALSE(prefixHolds(v6, "fe80::1"));
  EXPECT_FALSE(prefixHolds(v6, "198.51.100.10"));
  EXPECT_TRUE(prefixHolds(odd, "203.0.113.127"));
  EXPECT_FALSE(prefixHolds(odd, "203.0.113.128"));
  EXPECT_FALSE(prefixHolds(odd, "203.0.113.95"));
  EXPECT_FALSE(prefixHolds(v4, "not an address"));
}

TEST(IptablesAutoTest, InterfaceAddressesGiveTheirNetworksOnce) {
  // As "ip -j addr show" prints it: a temporary IPv6 address shares the SLAAC one's prefix, a
  // link-local address gives none, and only the named interfaces count.
  const char* listing = R"([
    {"ifname":"lo","addr_info":[{"family":"inet","local":"127.0.0.1","prefixlen":8,"scope":"host"}]},
    {"ifname":"br-lan","addr_info":[
      {"family":"inet6","local":"2001:db8:1::1","prefixlen":64,"scope":"global"},
      {"family":"inet6","local":"2001:db8:1:0:1c2d:3e4f:5a6b:7c8d","prefixlen":64,"scope":"global","temporary":true},
      {"family":"inet6","local":"fe80::1","prefixlen":64,"scope":"link"},
      {"family":"inet","local":"198.51.100.1","prefixlen":24,"scope":"global"},
      {"family":"inet","local":"198.51.100.77","prefixlen":24,"scope":"global","secondary":true}]},
    {"ifname":"guest","addr_info":[{"family":"inet","local":"203.0.113.129","prefixlen":25}]},
    {"ifname":"wan","addr_info":[{"family":"inet","local":"203.0.113.2","prefixlen":24}]},
    {"ifname":"odd","addr_info":[{"family":"inet","local":"nonsense","prefixlen":24},
                                 {"family":"inet","local":"198.51.100.9"}]}
  ])";
  std::string error;
  // The interface odd is asked for on purpose: its unreadable address and its address without a
  // length are passed over, and the others are still used.
  const auto prefixes = prefixesOfInterfaces(listing, {"br-lan", "guest", "odd"}, &error);
  ASSERT_TRUE(prefixes) << error;
  std::vector<std::string> texts;
  for (const LanPrefix& prefix : *prefixes) {
    texts.push_back(prefix.text());
  }
  EXPECT_EQ(texts,
            (std::vector<std::string>{"198.51.100.0/24", "203.0.113.128/25", "2001:db8:1::/64"}));
  // Valid JSON is not enough: the top level has to be an array.
  EXPECT_FALSE(prefixesOfInterfaces("{\"ifname\":1}", {"br-lan"}, &error));
  EXPECT_FALSE(prefixesOfInterfaces("not json", {"br-lan"}, &error));
}

// Listings as both backends print them: the nf_tables backend shows a whole IPv6 address bare,
// the legacy one with /128; the router's own rules in the chain are passed over.
constexpr const char* kIpv4Listing =
    "Chain vellumtap-traffic-auto (1 references)\n"
    "    pkts      bytes target     prot opt in     out     source               destination\n"
    "      12     3456 RETURN     0    --  *      *       0.0.0.0/0            198.51.100.10       "
    " "
    "/* vellumtap auto from 20270101 */\n"
    "       7      890 RETURN     0    --  *      *       198.51.100.10        0.0.0.0/0           "
    " "
    "/* vellumtap auto from 20270101 */\n"
    "       1       60 ACCEPT     0    --  *      *       198.51.100.11        0.0.0.0/0           "
    " "
    "/* vellumtap auto from 20270101 */\n"
    "       1       60 RETURN     0    --  *      *       198.51.100.12        0.0.0.0/0\n"
    "       1       60 RETURN     0    --  *      *       198.51.100.13        0.0.0.0/0           "
    " "
    "/* someone else's */\n"
    "       2      100 RETURN     0    --  *      *       198.51.100.14        203.0.113.10        "
    " "
    "/* vellumtap auto from 20270101 */\n"
    "     100 18446744073709551615 RETURN     0    --  *      *       198.51.100.0/24      "
    "0.0.0.0/0            /* vellumtap other */\n"
    "      50    50000 RETURN     0    --  *      *       0.0.0.0/0            198.51.100.0/24     "
    " "
    "/* vellumtap other */\n";
// The first row has an empty opt column, so it has one field fewer than the rows with dashes, and
// source and destination cannot be found by counting fields from the left alone.
constexpr const char* kIpv6Listing =
    "Chain vellumtap-traffic-auto (1 references)\n"
    "    pkts      bytes target     prot opt in     out     source               destination\n"
    "       3      300 RETURN     0        *      *       2001:db8:1::10/128   ::/0                "
    " "
    "/* vellumtap auto from 20261225 */\n"
    "       4      400 RETURN     0    --  *      *       ::/0                 2001:db8:1::10      "
    " "
    "/* vellumtap auto from yesterday */\n"
    "       5      500 RETURN     0    --  *      *       ::/0                 2001:db8:1::/64     "
    " "
    "/* vellumtap other */\n";

// Gives each rule as one line of kind, target, direction, bytes and day, so that a failed
// comparison is readable. The comment is left out and is checked by itself.
std::vector<std::string> described(const std::vector<AutoRule>& rules) {
  std::vector<std::string> texts;
  for (const AutoRule& rule : rules) {
    texts.push_back(std::string(rule.other ? "other " : "address ") + rule.target +
                    (rule.direction == RuleDirection::kIncoming ? " in " : " out ") +
                    std::to_string(rule.bytes) + " " + std::to_string(rule.day));
  }
  return texts;
}

TEST(IptablesAutoTest, TheChainListingGivesTheProgramsOwnRules) {
  const auto v4 = parseAutoChain(kIpv4Listing);
  ASSERT_TRUE(v4);
  // Four rows are dropped: the ACCEPT, the one without a comment, the one with a foreign comment
  // and the one that names an address on both sides. An address as destination counts as incoming,
  // as source as outgoing. The byte count 18446744073709551615 does not fit a signed 64-bit number
  // and is held at 9223372036854775807. Catch-all rules carry no day and give 0.
  EXPECT_EQ(described(*v4), (std::vector<std::string>{
                                "address 198.51.100.10 in 3456 20270101",
                                "address 198.51.100.10 out 890 20270101",
                                "other 198.51.100.0/24 out 9223372036854775807 0",
                                "other 198.51.100.0/24 in 50000 0",
                            }));
  const auto v6 = parseAutoChain(kIpv6Listing);
  ASSERT_TRUE(v6);
  // The /128 of the first row is taken off, so both rows name the address alike. A comment whose
  // day cannot be read still marks an own rule, with day 0.
  EXPECT_EQ(described(*v6), (std::vector<std::string>{
                                "address 2001:db8:1::10 out 300 20261225",
                                "address 2001:db8:1::10 in 400 0",
                                "other 2001:db8:1::/64 in 500 0",
                            }));
  // The comment is kept word for word, because deleting the rule needs the same text.
  EXPECT_EQ((*v6)[1].comment, "vellumtap auto from yesterday");
  // Without the chain's heading there is no listing and so no result, while a heading with no
  // rules below is an empty chain. The caller can tell a missing chain from one that has nothing
  // in it.
  EXPECT_FALSE(parseAutoChain("iptables: No chain/target/match by that name.\n"));
  EXPECT_TRUE(parseAutoChain("Chain x (0 references)\n pkts bytes target prot opt in out source "
                             "destination\n")
                  ->empty());
}

TEST(IptablesAutoTest, CommandsAreArgumentVectorsWithTheirComment) {
  const LanPrefix prefix = *parseLanPrefix("2001:db8:1::/64");
  // Incoming traffic is matched by destination. The comment contains a space and stays one
  // element, as no shell splits these vectors.
  EXPECT_EQ(catchAllCommand("-C", prefix, RuleDirection::kIncoming),
            (std::vector<std::string>{"ip6tables", "-C", "vellumtap-traffic-auto", "-d",
                                      "2001:db8:1::/64", "-m", "comment", "--comment",
                                      "vellumtap other", "-j", "RETURN"}));
  // Position 1 puts the address rule ahead of the catch-all rules. RETURN leaves the chain at the
  // first match, so a packet of this address is counted here and not again as other.
  EXPECT_EQ(insertAddressRuleCommand(IpFamily::kIpv4, "198.51.100.10", RuleDirection::kOutgoing,
                                     20270103),
            (std::vector<std::string>{"iptables", "-I", "vellumtap-traffic-auto", "1", "-s",
                                      "198.51.100.10", "-m", "comment", "--comment",
                                      "vellumtap auto from 20270103", "-j", "RETURN"}));
  // Only what crosses the WAN jumps to the chain; the jump of every packet is the old form.
  EXPECT_EQ(wanJumpCommand(IpFamily::kIpv6, "-I", "wan", RuleDirection::kOutgoing),
            (std::vector<std::string>{"ip6tables", "-I", "FORWARD", "1", "-o", "wan", "-j",
                                      "vellumtap-traffic-auto"}));
  // Just -I takes a position; -C has to describe the rule alone, or iptables would not accept it.
  EXPECT_EQ(wanJumpCommand(IpFamily::kIpv4, "-C", "ppp0", RuleDirection::kIncoming),
            (std::vector<std::string>{"iptables", "-C", "FORWARD", "-i", "ppp0", "-j",
                                      "vellumtap-traffic-auto"}));
  EXPECT_EQ(
      everyPacketJumpCommand(IpFamily::kIpv4, "-D"),
      (std::vector<std::string>{"iptables", "-D", "FORWARD", "-j", "vellumtap-traffic-auto"}));
  // A rule goes by the comment it was listed with, whatever day that names.
  const AutoRule listed{false, "2001:db8:1::10", RuleDirection::kIncoming, 400,
                        0,     "vellumtap auto"};
  // iptables deletes a rule by its full description, so the command repeats the listed comment.
  // One rebuilt from the day, here 0, would match nothing.
  EXPECT_EQ(
      deleteRuleCommand(IpFamily::kIpv6, listed),
      (std::vector<std::string>{"ip6tables", "-D", "vellumtap-traffic-auto", "-d", "2001:db8:1::10",
                                "-m", "comment", "--comment", "vellumtap auto", "-j", "RETURN"}));
}

AutoRule addressRule(const char* address, RuleDirection direction) {
  return AutoRule{false, address, direction, 0, 20270101, "vellumtap auto from 20270101"};
}

// Gives each address its incoming and outgoing rule and ends with a catch-all, as in a real chain,
// so the plans are also tested against a rule that belongs to no single address.
std::vector<AutoRule> pairsOf(const std::vector<const char*>& addresses) {
  std::vector<AutoRule> rules;
  for (const char* address : addresses) {
    rules.push_back(addressRule(address, RuleDirection::kIncoming));
    rules.push_back(addressRule(address, RuleDirection::kOutgoing));
  }
  rules.push_back(
      AutoRule{true, "198.51.100.0/24", RuleDirection::kOutgoing, 0, 0, "vellumtap other"});
  return rules;
}

TEST(IptablesAutoTest, PlanAddsTheMissingAddressesOfThePrefixOnce) {
  const std::vector<LanPrefix> prefixes = {*parseLanPrefix("198.51.100.0/24")};
  const RulePlan plan =
      planAddressRules(IpFamily::kIpv4, pairsOf({"198.51.100.10"}), {},
                       {"198.51.100.10", "198.51.100.11", "203.0.113.10", "198.51.100.11",
                        "2001:db8:1::10", "198.51.100.12", "198.51.100.012", "fe80::1"},
                       prefixes);
  EXPECT_EQ(plan.add, (std::vector<std::string>{"198.51.100.11", "198.51.100.12"}));
  EXPECT_TRUE(plan.remove.empty());
  EXPECT_EQ(plan.refused, 0u);
}

TEST(IptablesAutoTest, EachFamilysPlanTakesOnlyItsOwnAddresses) {
  // Both chains' prefixes and every offered address go to each plan.
  const std::vector<LanPrefix> prefixes = {*parseLanPrefix("198.51.100.0/24"),
                                           *parseLanPrefix("2001:db8:1::/64")};
  const std::vector<std::string> offered = {"198.51.100.10", "2001:db8:1::10"};
  // The family given picks the addresses, so a caller can hand the same two lists to both plans
  // and neither puts an address into the wrong chain.
  EXPECT_EQ(planAddressRules(IpFamily::kIpv6, {}, {}, offered, prefixes).add,
            (std::vector<std::string>{"2001:db8:1::10"}));
  EXPECT_EQ(planAddressRules(IpFamily::kIpv4, {}, {}, offered, prefixes).add,
            (std::vector<std::string>{"198.51.100.10"}));
}

TEST(IptablesAutoTest, PlanRemovesOnlyRulesUnseenForAWeek) {
  struct Case {
    const char* name;
    RuleAge age;
    bool removed;
  };
  // After the address come the rule's age in days, the days since the address was last seen, if it
  // ever was, and whether it is counting now. Removal needs a rule at least 7 days old and an
  // address unseen for at least 7 days or never seen: 9 and 7 go, 30 and 6 stay, and an age of 6
  // stays even for an address never seen.
  const Case cases[] = {
      {"old rule, address unseen a week", {"198.51.100.10", 9, 7, false}, true},
      {"old rule, address never counted", {"198.51.100.10", 7, std::nullopt, false}, true},
      {"old rule, address seen six days ago", {"198.51.100.10", 30, 6, false}, false},
      {"old rule, address counted now", {"198.51.100.10", 30, 30, true}, false},
      {"young rule of a silent address", {"198.51.100.10", 6, std::nullopt, false}, false},
      {"an address without a rule", {"198.51.100.99", 30, 30, false}, false},
  };
  for (const Case& c : cases) {
    const RulePlan plan = planAddressRules(IpFamily::kIpv4, pairsOf({"198.51.100.10"}), {c.age},
                                           {"198.51.100.10"}, {*parseLanPrefix("198.51.100.0/24")});
    // The plan names a removal once per address, although the address has two rules.
    EXPECT_EQ(plan.remove.size(), c.removed ? 1u : 0u) << c.name;
    // An address whose rules go is not given new ones by the same reading.
    EXPECT_TRUE(plan.add.empty()) << c.name;
  }
}

TEST(IptablesAutoTest, PlanStopsAtTheMostRulesAndCountsTheRestAsOther) {
  const std::vector<LanPrefix> prefixes = {*parseLanPrefix("198.51.100.0/24")};
  const std::vector<std::string> offered = {"198.51.100.20", "198.51.100.21", "198.51.100.22"};
  // The limit of 3 counts addresses and not rules: two are held with four rules between them, the
  // catch-all is not counted, and one place is left. The first address offered gets it and the
  // other two are refused.
  RulePlan plan = planAddressRules(IpFamily::kIpv4, pairsOf({"198.51.100.10", "198.51.100.11"}), {},
                                   offered, prefixes, 3);
  EXPECT_EQ(plan.add, (std::vector<std::string>{"198.51.100.20"}));
  EXPECT_EQ(plan.refused, 2u);
  // A rule that goes makes room for one more.
  plan = planAddressRules(IpFamily::kIpv4, pairsOf({"198.51.100.10", "198.51.100.11"}),
                          {{"198.51.100.10", 8, 8, false}}, offered, prefixes, 3);
  // One of the two held addresses leaves, so 3 - 1 = 2 places are open, and they are filled in the
  // order of the offer.
  EXPECT_EQ(plan.add, (std::vector<std::string>{"198.51.100.20", "198.51.100.21"}));
  EXPECT_EQ(plan.refused, 1u);
}

TEST(IptablesAutoTest, DaysBetweenCrossMonthsAndYears) {
  // Days are counted on the calendar and not by subtracting the numbers: 6 days to 31 December and
  // 3 into January make 9. The next pair crosses 29 February of a leap year, and a later first day
  // gives a negative count.
  EXPECT_EQ(daysBetween(20261225, 20270103), 9);
  EXPECT_EQ(daysBetween(20240228, 20240301), 2);
  EXPECT_EQ(daysBetween(20270103, 20270101), -2);
}

}  // namespace
