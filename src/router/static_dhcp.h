#pragma once

#include <optional>
#include <string>

#include "router/firewall.h"
#include "router/host_sources.h"

// The exit status of a set-up that failed: above any count of hosts (at most 101), so a script
// can tell the two apart.
inline constexpr int kSetupFailedStatus = 102;

// What one set-up needs. Unset choices are made when it runs (chooseFirewall, findHostSource).
struct RouterSetupRequest {
  std::string chainName;  // the iptables and ip6tables chain; nft uses its own table
  std::optional<Firewall> firewall;
  std::optional<StaticHostsFile> staticHosts;
  SystemFiles files;
};

// Command type 6: warns when flow offloading is on, reads the static hosts from their first
// source, then makes sure that the firewall counts each of their addresses: with iptables the
// chain in iptables (and in ip6tables for IPv6 addresses), the jump from FORWARD and one rule per
// host and direction; with nft the table inet vellumtap, its forward chain and a named counter
// and its rule per host and direction. Only what is missing is added. Returns the number of
// static host addresses found (each once); kSetupFailedStatus when a firewall command failed or
// could not be started, the source could not be read, or an entry holds no address (each reported
// on one line; the other hosts are still set up when the chain or table is in place).
int AutoSetupBandwidthMonitoring(const RouterSetupRequest& request);
