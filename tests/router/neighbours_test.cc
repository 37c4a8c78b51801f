#include "router/neighbours.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

// Failures show the values.
void PrintTo(const Neighbour& neighbour, std::ostream* out) {
  *out << neighbour.address << " " << neighbour.mac;
}

namespace {

// As "ip -j neigh" (iproute2 6.1) printed it on a router namespace, with a tunnel's entry and a
// link-local router added: resolving and failed entries, a permanent one, a multicast address
// given by hand, and the same device behind an IPv4 and an IPv6 address.
constexpr const char* kListing =
    R"([{"dst":"198.51.100.99","dev":"va14488","state":["FAILED"]},)"
    R"({"dst":"198.51.100.98","dev":"va14488","state":["INCOMPLETE"]},)"
    R"({"dst":"198.51.100.20","dev":"va14488","lladdr":"02:00:00:00:00:14","state":["PERMANENT"]},)"
    R"({"dst":"198.51.100.10","dev":"va14488","lladdr":"00:00:5e:00:53:21","state":["DELAY"]},)"
    R"({"dst":"2001:db8:1::99","dev":"va14488","lladdr":"33:33:00:00:00:01","state":["STALE"]},)"
    R"({"dst":"2001:db8:1::10","dev":"va14488","lladdr":"00:00:5e:00:53:21","state":["DELAY"]},)"
    R"({"dst":"2001:DB8:1:0::30","dev":"va14488","lladdr":"00:00:5E:00:53:30","router":null,)"
    R"("state":["REACHABLE"]},)"
    R"({"dst":"fe80::1","dev":"va14488","lladdr":"00:00:5e:00:53:01","router":null,"state":["STALE"]},)"
    R"({"dst":"203.0.113.9","dev":"gre1","lladdr":"203.0.113.1","state":["PERMANENT"]}])";

TEST(NeighboursTest, ListingGivesEachAddressWithAnEthernetAddress) {
  EXPECT_EQ(parseNeighbours(kListing),
            (std::vector<Neighbour>{{"198.51.100.20", "02:00:00:00:00:14"},
                                    {"198.51.100.10", "00:00:5e:00:53:21"},
                                    {"2001:db8:1::10", "00:00:5e:00:53:21"},
                                    {"2001:db8:1::30", "00:00:5e:00:53:30"},
                                    {"fe80::1", "00:00:5e:00:53:01"}}));
}

TEST(NeighboursTest, AnEmptyTableIsNoErrorAndOtherTextIsNoListing) {
  EXPECT_EQ(parseNeighbours("[]\n"), std::vector<Neighbour>{});
  // Entries of another shape are passed over one by one.
  EXPECT_EQ(parseNeighbours(R"([1,"x",{"dst":5,"lladdr":"00:00:5e:00:53:21"},)"
                            R"({"dst":"198.51.100.300","lladdr":"00:00:5e:00:53:21"},)"
                            R"({"dst":"198.51.100.1","lladdr":null}])"),
            std::vector<Neighbour>{});
  for (const char* text : {"", "Option \"-j\" is unknown, try \"ip -help\".\n", "{}",
                           R"({"dst":"198.51.100.1"})", "[{"}) {
    EXPECT_EQ(parseNeighbours(text), std::nullopt) << text;
  }
}

}  // namespace
