#include "router/nft_counters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
  int passedOver = -1;
  ASSERT_TRUE(parseNftCounters(kListing, counters, &error, &passedOver)) << error;
  ASSERT_EQ(counters.size(), 2u);
  EXPECT_EQ(counters[0].host, "198.51.100.10");
  EXPECT_TRUE(counters[0].incoming);
  EXPECT_EQ(counters[0].bytes, 4500u);
  EXPECT_EQ(counters[1].host, "2001:db8::10");
  EXPECT_FALSE(counters[1].incoming);
  EXPECT_EQ(counters[1].bytes, 18446744073709551615u);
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
  EXPECT_EQ(nftCounterOfName("out.2001-DB8-0-0-0-0-0-10")->host, "2001:db8::10");
  for (const char* name : {"in.", "in.eth0", "up.198.51.100.10", "198.51.100.10", "in.300.1.1.1"}) {
    EXPECT_FALSE(nftCounterOfName(name).has_value()) << name;
  }
}

TEST(NftCountersTest, TextThatIsNoListingIsAnError) {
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
  EXPECT_TRUE(counters.empty());
}

}  // namespace
