/*
 * Checks how an nft JSON listing of the counting table turns into per-generation host counters.
 * The text goes through parseNftCountingListing, by way of a small helper, and then through
 * countingOf, which gives the live generation, the hosts of both generations and one total for
 * other traffic. One test reads a stored listing; the other puts its own together from JSON
 * snippets, so that set sizes, repeated hardware addresses and the rules' comments can be chosen.
 */
#include "router/auto_listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixture_text.h"

namespace {

// A parse failure is reported with its error text but does not stop the test, so countingOf still
// runs on whatever the listing holds by then.
NftCountingListing parsed(const std::string& json) {
  NftCountingListing listing;
  std::string error;
  EXPECT_TRUE(parseNftCountingListing(json, listing, &error)) << error;
  return listing;
}

// The real nft's listing after a swap from a to b with sets of 2 elements: in generation a the
// third IPv6 address (2001:db8:1::12) found up6_a and mac6_a full.
TEST(AutoListingTest, EachGenerationsAddressesOnceWithTheirHardwareAddresses) {
  std::string error;
  const std::optional<CountingListing> counting =
      countingOf(parsed(fixtureText("router/nft-auto/table-after-swap.json")), &error);
  ASSERT_TRUE(counting.has_value()) << error;
  EXPECT_EQ(counting->live, (LiveGeneration{Generation::kB, 20270104}));
  const GenerationCounters& a = counting->generations[indexOf(Generation::kA)];
  const std::string mac = "4a:28:cb:b8:f6:cb";
  EXPECT_EQ(a.hosts, (ListedCounters{{"198.51.100.10", 468, 384, mac},
                                     {"2001:db8:1::10", 392, 296, mac},
                                     {"2001:db8:1::11", 146, 98, mac}}));
  EXPECT_EQ(a.learnt.size(), 3u);
  // The pairs have the hardware address first and the IP address second.
  EXPECT_EQ(a.learnt[2], (std::pair<std::string, std::string>{mac, "2001:db8:1::11"}));
  EXPECT_TRUE(a.withoutEthernet.empty());
  EXPECT_TRUE(a.holdsElements);
  EXPECT_EQ(a.sizes, (SetSizes(6, 2)));
  const GenerationCounters& b = counting->generations[indexOf(Generation::kB)];
  EXPECT_EQ(b.hosts,
            (ListedCounters{{"198.51.100.10", 456, 512, mac}, {"2001:db8:1::11", 348, 396, mac}}));
  EXPECT_EQ(counting->other, (HostCounters{"other", 166, 118}));
}

std::string set(const char* name, std::uint32_t size, const std::string& elements) {
  return std::string(R"({"set": {"family": "inet", "table": "vellumtap", "name": ")") + name +
         R"(", "size": )" + std::to_string(size) + R"(, "elem": [)" + elements + "]}}";
}
// The key goes in as raw JSON: a plain address brings its own quotes, and a hardware address
// paired with an IP address is a concat object.
std::string element(const char* key, unsigned long long bytes) {
  return std::string(R"({"elem": {"val": )") + key + R"(, "counter": {"packets": 1, "bytes": )" +
         std::to_string(bytes) + "}}}";
}
std::string rule(const char* comment) {
  return std::string(R"({"rule": {"family": "inet", "table": "vellumtap", "chain": "count", )") +
         R"("comment": ")" + comment + R"(", "expr": []}})";
}
std::string listing(const std::vector<std::string>& objects) {
  // The chain object comes first, so each further object can begin with a comma and an empty list
  // still gives valid JSON.
  std::string text = R"({"nftables": [{"chain": {"family": "inet", "table": "vellumtap", )"
                     R"("name": "count", "hook": "forward", "prio": 10}})";
  for (const std::string& object : objects) {
    text += ", " + object;
  }
  return text + "]}";
}

TEST(AutoListingTest, HardwareAddressesAndAddressesWithoutAnEthernetHeader) {
  const char* live = "vellumtap generation a from 20270103";
  std::string error;
  const std::optional<CountingListing> counting = countingOf(
      parsed(listing(
          {rule(live), rule(live),
           set("up4_a", 8,
               element(R"("198.51.100.10")", 100) + ", " + element(R"("198.51.100.20")", 7)),
           set("up6_a", 1, element(R"("2001:DB8:0:0:0:0:0:30")", 9)),
           // Two hardware addresses for one address (a replaced device): the busier one.
           set("mac4_a", 8,
               element(R"({"concat": ["AA:BB:CC:00:00:01", "198.51.100.10"]})", 60) + ", " +
                   element(R"({"concat": ["aa:bb:cc:00:00:02", "198.51.100.10"]})", 40)),
           set("mac6_a", 1, element(R"({"concat": ["aa:bb:cc:00:00:03", "2001:db8::99"]})", 1)),
           R"({"counter": {"family": "inet", "table": "vellumtap", "name": "other.up4", "bytes": 5}})",
           R"({"counter": {"family": "inet", "table": "vellumtap", "name": "other.up6", "bytes": 6}})",
           R"({"counter": {"family": "inet", "table": "vellumtap", "name": "in.198.51.100.10", "bytes": 70}})"})),
      &error);
  ASSERT_TRUE(counting.has_value()) << error;
  const GenerationCounters& a = counting->generations[indexOf(Generation::kA)];
  // The up sets fill the second figure; the first stays 0, as the 70 bytes of the counter
  // in.198.51.100.10 are not taken for it. IPv6 addresses come out shortened,
  // 2001:DB8:0:0:0:0:0:30 as 2001:db8::30, and hardware addresses in lower case.
  EXPECT_EQ(a.hosts, (ListedCounters{{"198.51.100.10", 0, 100, "aa:bb:cc:00:00:01"},
                                     {"198.51.100.20", 0, 7, ""},
                                     {"2001:db8::30", 0, 9, ""}}));
  // 198.51.100.20 had room in mac4_a and was never learnt; mac6_a was full.
  EXPECT_EQ(a.withoutEthernet, std::vector<std::string>{"198.51.100.20"});
  EXPECT_FALSE(counting->generations[indexOf(Generation::kB)].holdsElements);
  // Both families share the one entry: 5 bytes of other.up4 and 6 of other.up6 make 11.
  EXPECT_EQ(counting->other, (HostCounters{"other", 0, 11}));

  // With no rule at all, or with two rules that name different generations, the live one is
  // unknown and no result is given. Two rules that agree, as in the listing above, are accepted.
  for (const std::vector<std::string>& rules :
       {std::vector<std::string>{},
        {rule(live), rule("vellumtap generation b from 20270103")},
        {rule(live), rule("")}}) {
    EXPECT_FALSE(countingOf(parsed(listing(rules)), &error).has_value());
    EXPECT_EQ(error, "the rules of chain count name no generation of the automatic counting");
  }
}

}  // namespace
