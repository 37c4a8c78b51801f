#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "accounting/amounts.h"
#include "accounting/host_counters.h"
#include "router/nft_counters.h"
#include "router/nft_generations.h"

// What a reading runs and reads of the automatic counting (nft_generations.h).

// Whether the automatic counting is set up, and its live generation, from the rules overview
// (nftRulesOverviewCommand). kFailed has been said on standard error.
struct CountingProbe {
  enum class State { kNotSetUp, kSetUp, kFailed };
  State state = State::kNotSetUp;
  LiveGeneration live;
  std::size_t listingLimit = 0;  // the most of the table's listing to read, from its set sizes
};
// kNotSetUp when nft is not on the children's PATH, lists no table inet vellumtap or one without
// the count chain, or fails while failuresMatter is false (a router counting with iptables whose
// nft cannot list anything); kFailed when it fails otherwise, or when the count chain's rules
// name no generation (or two). Echoes nothing: a router that never set the counting up lists as
// it always has.
CountingProbe probeAutomaticCounting(bool failuresMatter);

// A (hardware address, address) pair that a mac set learnt from the packets the address sent.
struct LearntAddress {
  std::string address;  // as stored (canonicalHost)
  std::string mac;      // lower case
  Bytes bytes = 0;      // what the address sent from that hardware address in the generation
  friend bool operator==(const LearntAddress&, const LearntAddress&) = default;
};

// One generation's counters.
struct GenerationCounters {
  // Each address once, in the order the listing first names it: in from its down set, out from
  // its up set, mac the hardware address its mac set shows with the most bytes (empty if none).
  ListedCounters hosts;
  std::vector<LearntAddress> macs;  // every pair of the mac sets, in listing order
  bool holdsElements = false;       // any of its sets holds an element
  SetSizes sizes;                   // as listed, in the order of kSetRoles (0: not listed)
};

struct CountingListing {
  GenerationCounters generations[2];  // by indexOf(Generation)
  HostCounters other;                 // host "other": the overflow counters, summed per direction
  bool countChain = false;
};

// The counters of a parsed listing (parseNftCountingListing).
CountingListing countingOf(const NftCountingListing& listing);

// Lists the table ("Executing get stats command [nft -j list table inet vellumtap]\n"), reading
// at most limit bytes. nullopt after one line on standard error naming the command when it
// fails, prints more or prints no JSON listing; a table without the count chain is read with a
// warning that it counts nothing.
std::optional<CountingListing> readCountingListing(std::size_t limit);

// The swap: count jumps to next from now on, in one transaction; said on the message stream
// ("Swapping the automatic counting to generation %c from %llu\n"). False after a line naming the
// command when nft fails.
bool switchGeneration(const LiveGeneration& next);

// Makes the sets of a generation that no jump reaches anew, empty, with the sizes given.
bool renewGeneration(Generation generation, const SetSizes& sizes);
