/*
 * Feeds JSON in the shape nft prints to two parsers and checks the values they fill in.
 * parseNftCounters turns named counters into a host, a direction and a byte count, with
 * nftCounterName and nftCounterOfName covering the name in both directions.
 * parseNftCountingListing reads the automatic counting instead: sets with their elements, overflow
 * counters, and the comments on the count chain's rules. Both skip entries of another table or
 * shape and still succeed, but return false for text that is not a whole listing.
 */
#include "router/nft_counters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixture_text.h"

namespace {

// As nft 1.0.6 prints it, with a counter of another table and one of another name form.
const char* const kListing =
    R"({"nftables": [{"metainfo": {"version": "1.0.6", "release_name": "Lester Gooch #5", )"
    R"("json_schema_version": 1}}, {"counter": {"family": "inet", "name": "in.198.51.100.10", )"
    R"("table": "vellumtap", "handle": 1, "packets": 3, "bytes": 4500}}, {"counter": )"
    R"({"family": "inet", "name": "out.2001-db8--10", "table": "vellumtap", "handle": 2, )"
    R"("packets": 1, "bytes": 18446744073709551615}}, {"counter": {"family": "inet", "name": )"
    R"("in.198.51.100.11", "table": "other", "handle": 3, "packets": 0, "bytes": 7}}, )"
    R"({"counter": {"family": "inet", "name": "spare", "table": "vellumtap", "handle": 4, )"
    R"("packets": 0, "bytes": 7}}, {"table": {"family": "inet", "name": "vellumtap"}}]})";

TEST(NftCountersTest, CountersOfTheProgramsTableByName) {
  std::vector<NftCounter> counters;
  std::string error;
  // Starts at -1, a value no count can have, so the check below also proves that the parser wrote
  // it.
  int passedOver = -1;
  ASSERT_TRUE(parseNftCounters(kListing, counters, &error, &passedOver)) << error;
  ASSERT_EQ(counters.size(), 2u);
  EXPECT_EQ(counters[0].host, "198.51.100.10");
  EXPECT_TRUE(counters[0].incoming);
  EXPECT_EQ(counters[0].bytes, 4500u);
  // Hyphens in the name stand for the colons of an IPv6 address: 2001-db8--10 is read back as
  // 2001:db8::10.
  EXPECT_EQ(counters[1].host, "2001:db8::10");
  EXPECT_FALSE(counters[1].incoming);
  // This is 2^64 - 1, so the count must stay an unsigned 64-bit integer all the way; a signed type
  // or a double could not hold it exactly.
  EXPECT_EQ(counters[1].bytes, 18446744073709551615u);
  // Two counters are missing from the result, the one of table "other" and "spare", yet the count
  // is 1: not every entry left out is counted as passed over.
  EXPECT_EQ(passedOver, 1);
}

TEST(NftCountersTest, NamesRoundTripAndForeignNamesAreRefused) {
  for (const char* host : {"198.51.100.10", "2001:db8::10", "::1", "::ffff:198.51.100.1"}) {
    for (const bool incoming : {true, false}) {
      const std::string name = nftCounterName(host, incoming);
      EXPECT_EQ(name.find(':'), std::string::npos) << name;
      const std::optional<NftCounter> back = nftCounterOfName(name);
      ASSERT_TRUE(back.has_value()) << name;
      EXPECT_EQ(back->host, host);
      EXPECT_EQ(back->incoming, incoming);
    }
  }
  // A name written by hand in another IPv6 form still stands for the stored host.
  EXPECT_EQ(nftCounterOfName("in.ffff-ffff-ffff-ffff-ffff-ffff-255.255.255.255")->host,
            "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff");
  // Letter case and zero groups are normalised too: DB8 becomes db8 and the five zero groups
  // shrink to "::", so both spellings give the same host.
  EXPECT_EQ(nftCounterOfName("out.2001-DB8-0-0-0-0-0-10")->host, "2001:db8::10");
  // In turn: no address, a word instead of an address, an unknown direction, no direction, and an
  // octet above 255.
  for (const char* name : {"in.", "in.eth0", "up.198.51.100.10", "198.51.100.10", "in.300.1.1.1"}) {
    EXPECT_FALSE(nftCounterOfName(name).has_value()) << name;
  }
}

TEST(NftCountersTest, TextThatIsNoListingIsAnError) {
  // Covers empty text, plain words, valid JSON of the wrong shape, and JSON cut off in mid-entry.
  for (const char* text : {"", "Error: No such file or directory", "{}", R"({"nftables": 3})",
                           "[1,2]", R"({"nftables": [{"counter": {"family": "inet", "table": )"}) {
    std::vector<NftCounter> counters;
    std::string error;
    EXPECT_FALSE(parseNftCounters(text, counters, &error)) << text;
    EXPECT_FALSE(error.empty());
  }
  // Values of the wrong type are passed over, never trusted.
  std::vector<NftCounter> counters;
  EXPECT_TRUE(parseNftCounters(
      R"({"nftables": [{"counter": {"family": "inet", "table": "vellumtap", "name": 5, "bytes": 1}},)"
      R"( {"counter": {"family": "inet", "table": "vellumtap", "name": "in.198.51.100.1", "bytes": -4}},)"
      R"( {"counter": "in.198.51.100.1"}, 7]})",
      counters, nullptr));
  // The second entry has a valid name and fails only on its bytes: -4 drops the counter rather
  // than wrapping round to a huge unsigned value.
  EXPECT_TRUE(counters.empty());
}

// Returns a pointer into the listing's own vector, good only while that listing lives and is not
// parsed into again, or nullptr when no set has the name.
const NftSetElements* setNamed(const NftCountingListing& listing, const std::string& name) {
  for (const NftSetElements& set : listing.sets) {
    if (set.name == name) {
      return &set;
    }
  }
  return nullptr;
}

// The real nft's listing of the automatic counting after a swap from generation a to b, with
// sets of 2 elements: a third IPv6 address found up6_a full and was counted by other.up6.
TEST(NftCountersTest, CountingListingOfTheSetsAndTheOverflowCounters) {
  NftCountingListing listing;
  std::string error;
  ASSERT_TRUE(parseNftCountingListing(fixtureText("router/nft-auto/table-after-swap.json"), listing,
                                      &error))
      << error;
  EXPECT_TRUE(listing.countChain);
  // One comment for each of the chain's two jump rules, upload and download, both naming the same
  // generation.
  EXPECT_EQ(listing.countComments,
            (std::vector<std::string>(2, "vellumtap generation b from 20270104")));
  // Must be an ASSERT, as the fixed indexes 1 and 3 below would otherwise read past the end of a
  // shorter list.
  ASSERT_EQ(listing.counters.size(), 4u);
  EXPECT_EQ(listing.counters[1].name, "other.up6");
  EXPECT_EQ(listing.counters[1].bytes, 118u);
  EXPECT_EQ(listing.counters[3].name, "other.down6");
  EXPECT_EQ(listing.counters[3].bytes, 166u);

  // The interface sets hold no counters and so no elements here.
  EXPECT_TRUE(setNamed(listing, "lan_interfaces")->elements.empty());
  const NftSetElements* up6 = setNamed(listing, "up6_a");
  ASSERT_NE(up6, nullptr);
  // The size is the set's limit, not its fill; here both are 2, which is why a third address had
  // to go to other.up6.
  EXPECT_EQ(up6->size, 2u);
  ASSERT_EQ(up6->elements.size(), 2u);
  EXPECT_EQ(up6->elements[0].address, "2001:db8:1::10");
  EXPECT_EQ(up6->elements[0].bytes, 296u);
  // up6 sets are keyed by address alone, so mac stays empty; the mac6 elements below are keyed by
  // both and fill in both fields.
  EXPECT_TRUE(up6->elements[0].mac.empty());
  const NftSetElements* mac6 = setNamed(listing, "mac6_a");
  ASSERT_EQ(mac6->elements.size(), 2u);
  EXPECT_EQ(mac6->elements[1].mac, "4a:28:cb:b8:f6:cb");
  EXPECT_EQ(mac6->elements[1].address, "2001:db8:1::11");
  EXPECT_EQ(mac6->elements[1].bytes, 98u);
  EXPECT_EQ(setNamed(listing, "down4_b")->elements.at(0).bytes, 456u);
  EXPECT_EQ(setNamed(listing, "mac6_b")->elements.at(0).address, "2001:db8:1::11");
}

TEST(NftCountersTest, CountingListingPassesOverWhatIsNotItsOwn) {
  NftCountingListing listing;
  std::string error;
  ASSERT_TRUE(parseNftCountingListing(
      R"({"nftables": [{"set": {"family": "inet", "table": "other", "name": "up4_a", "elem": [)"
      R"({"elem": {"val": "198.51.100.9", "counter": {"packets": 1, "bytes": 9}}}]}},)"
      R"( {"set": {"family": "inet", "table": "vellumtap", "name": "up4_a", "size": 4, "elem": [)"
      R"("198.51.100.7", {"elem": {"val": "198.51.100.8"}},)"
      R"( {"elem": {"val": {"prefix": {"addr": "198.51.100.0", "len": 24}}, "counter": {"bytes": 3}}},)"
      R"( {"elem": {"val": "198.51.100.10", "counter": {"packets": 2, "bytes": 18446744073709551615}}}]}},)"
      R"( {"counter": {"family": "inet", "table": "vellumtap", "name": "other.up4", "bytes": -1}},)"
      R"( {"rule": {"family": "inet", "table": "vellumtap", "chain": "count", "expr": []}},)"
      R"( {"chain": {"family": "ip", "table": "vellumtap", "name": "count"}}]})",
      listing, &error))
      << error;
  // Both sets are named up4_a, so only the table name tells them apart.
  ASSERT_EQ(listing.sets.size(), 1u);
  ASSERT_EQ(listing.sets[0].elements.size(), 1u);
  EXPECT_EQ(listing.sets[0].elements[0].address, "198.51.100.10");
  EXPECT_EQ(listing.sets[0].elements[0].bytes, 18446744073709551615u);
  EXPECT_TRUE(listing.counters.empty());
  // The chain has the right name and table but family ip, and the family must be inet.
  EXPECT_FALSE(listing.countChain);
  // A rule without a comment still adds an empty string, so the list has one entry per rule and a
  // bare rule remains visible to the caller.
  EXPECT_EQ(listing.countComments, std::vector<std::string>{""});

  // A listing cut short (a killed nft, a limit reached) is no listing: half the elements would
  // read as addresses that stopped counting.
  const std::string whole = fixtureText("router/nft-auto/table-after-swap.json");
  for (const std::string& text :
       {whole.substr(0, whole.size() / 2), std::string("{}"), std::string("[]"), std::string()}) {
    EXPECT_FALSE(parseNftCountingListing(text, listing, &error)) << text.size();
    // The same listing object still held a set from the parse above, so this also shows that a
    // failed parse clears old results.
    EXPECT_TRUE(listing.sets.empty());
  }
}

}  // namespace
