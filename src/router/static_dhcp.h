#pragma once

#include <optional>
#include <string>

#include "router/auto_setup.h"
#include "router/firewall.h"
#include "router/host_sources.h"
#include "router/lan_prefix.h"

// The exit status of a set-up that found 101 or more hosts: an exit status ends at 255 and 102
// stands for failure, so past 100 only the "Total ... found" line gives the number.
inline constexpr int kManyHostsStatus = 101;

// The exit status of a set-up that failed: above every status of a set-up that worked, so a
// script can tell the two apart.
inline constexpr int kSetupFailedStatus = 102;

// What one set-up needs. Unset choices are made when it runs (chooseFirewall, findHostSource).
struct RouterSetupRequest {
  std::string chainName;  // the iptables and ip6tables chain; nft uses its own table
  std::optional<Firewall> firewall;
  std::optional<StaticHostsFile> staticHosts;
  SystemFiles files;
  std::optional<Counting> counting;  // unset: automatic where nft can (automaticCountingAvailable)
  AutomaticCountingRequest automatic;
  std::vector<LanPrefix> lanPrefixes;  // iptables' automatic counting: given, no interface is read
};

// Command type 6 with automatic counting (the counting asked for, else automatic where
// automaticCountingAvailable and no flags=firewall=iptables): warns when flow offloading is on,
// reads and lists the static hosts, which name devices, and sets the counting up
// (setUpAutomaticCounting); returns 0, or kSetupFailedStatus when the set-up or the static hosts'
// source failed.
//
// With the static counters: warns when flow offloading is on, reads the static hosts from their
// first source, then makes sure that the firewall counts each of their addresses: with iptables the
// chain in iptables (and in ip6tables for IPv6 addresses), the jump from FORWARD and one rule per
// host and direction; with nft the table inet vellumtap, its forward chain and a named counter
// and its rule per host and direction. Only what is missing is added, for any number of hosts.
// Returns the number of static host addresses found (each once) up to 100, kManyHostsStatus for
// more; kSetupFailedStatus when a firewall command failed or could not be started, the source
// could not be read, or an entry holds no address (each reported on one line; the other hosts
// are still set up when the chain or table is in place; a firewall program that cannot be
// started ends only its own pass, so ip6tables still runs when iptables cannot).
//
// With counting kAutomatic on iptables (flags=firewall=iptables, or no nft that takes dynamic
// sets), the chain of iptables_auto.h with the catch-all of each LAN prefix instead, printed as
// "Automatic counting with iptables of LAN prefixes [%s] through WAN interfaces [%s]\n" (the WAN
// given, else the default routes' interfaces); the static hosts are not read (the
// readings add their rules). Returns 0, or kSetupFailedStatus.
int AutoSetupBandwidthMonitoring(const RouterSetupRequest& request);
