#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The kernel's neighbour table (ARP for IPv4, neighbour discovery for IPv6), as "ip -j neigh"
// lists it: the hardware address behind each address the router has talked to on a link.

struct Neighbour {
  std::string address;  // in the stored form (canonicalHost)
  std::string mac;      // stored form (hardware_address.h)

  friend bool operator==(const Neighbour&, const Neighbour&) = default;
};

// The entries of "ip -j neigh" that name a device's Ethernet address, in the listing's order:
// entries still being resolved or failed (no "lladdr"), group and all-zero addresses, and link
// addresses of other kinds (a tunnel's) are passed over. nullopt when the text is no such listing.
std::optional<std::vector<Neighbour>> parseNeighbours(std::string_view json);

// The neighbour table of this system: runs "ip -j neigh". nullopt when ip is not on the children's
// PATH (a router without iproute2: nothing to say); nullopt after one line on standard error when
// it fails or prints no listing: the hardware addresses then come from elsewhere.
std::optional<std::vector<Neighbour>> readNeighbours();
