#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "router/router_commands.h"

// LAN prefixes and the address checks of the automatic counting on iptables: only what passes
// these goes into an iptables argument vector.

// A LAN prefix in its canonical form: the network address (host bits zero, an IPv6 address as
// inet_ntop writes it) and the prefix length.
struct LanPrefix {
  IpFamily family = IpFamily::kIpv4;
  std::string network;
  int length = 0;
  std::string text() const { return network + "/" + std::to_string(length); }
  friend bool operator==(const LanPrefix&, const LanPrefix&) = default;
};

// "ADDRESS/LENGTH" in the canonical form only; nullopt for anything else (host bits set, a
// length out of range, an address written another way), so that an argument vector gets only
// what iptables and the program would both read alike.
std::optional<LanPrefix> parseLanPrefix(std::string_view text);
// The prefix of the network that an interface address of that length is in (host bits cleared).
std::optional<LanPrefix> prefixOfAddress(std::string_view address, int length);
// An address of either family in the stored form (canonicalHost of itself).
bool isCanonicalAddress(std::string_view text);
// Whether the address (stored form) is inside the prefix.
bool prefixHolds(const LanPrefix& prefix, std::string_view address);
