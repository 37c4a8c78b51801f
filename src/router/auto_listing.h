#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "accounting/amounts.h"
#include "accounting/host_counters.h"
#include "router/nft_counters.h"
#include "router/nft_generations.h"

// What a reading runs and reads of the automatic counting (nft_generations.h).

// One generation's counters.
struct GenerationCounters {
  // Each address once, in the order the listing first names it: in from its down set, out from
  // its up set, mac the hardware address its mac set shows with the most bytes (empty if none).
  ListedCounters hosts;
  // Every (hardware address, address) pair of the mac sets, in listing order.
  std::vector<std::pair<std::string, std::string>> learnt;
  // Addresses that sent traffic but were never learnt with a hardware address although their
  // mac set had room: they came in without an Ethernet header (a tun or VPN interface).
  std::vector<std::string> withoutEthernet;
  bool holdsElements = false;  // any of its sets holds an element
  SetSizes sizes;              // as listed, in the order of kSetRoles (0: not listed)
};

// The automatic counting as one listing of the table shows it.
struct CountingListing {
  LiveGeneration live;
  GenerationCounters generations[2];  // by indexOf(Generation)
  HostCounters other;                 // host "other": the overflow counters, summed per direction
};

// The counters of a parsed listing that holds the count chain; nullopt, with *error set, when
// the chain's rules name no generation, or two.
std::optional<CountingListing> countingOf(const NftCountingListing& listing, std::string* error);

enum class CountingState {
  kNotSetUp,  // no count chain in table inet vellumtap: the static counters count
  kSetUp,
  kFailed,  // said on standard error
};

struct CountingProbe {
  CountingState state = CountingState::kNotSetUp;
  CountingListing listing;  // kSetUp
};

// Lists the table (nft -j list table inet vellumtap), echoing the command
// ("Executing get stats command [%s]\n") only when the counting is set up, so that a router that
// never set it up reads as it always has. kNotSetUp when nft is not on the children's PATH, has
// no such table or one without the count chain, or fails while failuresMatter is false (a
// router counting with iptables whose nft cannot list anything); kFailed after one line on
// standard error when it fails otherwise, prints more than any table of 65536-element sets
// takes, prints no listing, or the count chain names no generation.
CountingProbe listAutomaticCounting(bool failuresMatter);

// The live generation as nft lists the table without set elements, which costs little however
// full the sets are; nullopt, silently, when nft is not on the children's PATH, fails, or shows
// no count chain naming one generation (the full listing then says what is wrong).
std::optional<LiveGeneration> listLiveGeneration();

// The swap: count jumps to next from now on, in one transaction; said on the message stream
// ("Swapping the automatic counting to generation %c from %llu\n"). False after a line naming the
// command when nft fails.
bool switchGeneration(const LiveGeneration& next);

// Makes the sets of a generation that no jump reaches anew, empty, with the sizes given (0:
// kDefaultSetSize), in one transaction. False after a line naming the command when nft fails.
bool renewGeneration(Generation generation, const SetSizes& sizes);
