#pragma once

#include <optional>
#include <string>
#include <vector>

#include "database/sqlite_handle.h"
#include "dates/date_values.h"
#include "reading/devices_stage.h"
#include "reading/difference.h"
#include "router/auto_listing.h"

// The live reading of the automatic counting (router/auto_listing.h): each generation's elements
// by difference against their own last counters (sources nftset:a and nftset:b), the overflow
// counters as the host "other" (source nft:other), one row per address however many generations
// counted it.

struct AutomaticDifference {
  Difference difference;
  LearntMacs learnt;  // (hardware address, address) pairs of both generations' mac sets
  std::vector<std::string> withoutEthernet;
  // The frozen generation held elements: their counters are stored with this reading, and its
  // sets are made anew once it is committed (renewAfterCommit).
  std::optional<Generation> renew;
  SetSizes sizes;  // the live generation's, which the renewed sets take
};

// Inside the caller's transaction, before the counting is listed: at the first reading of a new
// local day (no row stored today yet) whose live generation began before today, count jumps to
// the other generation from today (switchGeneration), so that the one listing that follows reads
// the generation now frozen to its final counters. False after a line when the swap fails; true
// when none is due or the counting is not set up.
bool swapAheadOfListing(Database& db, DateValue today);

// Inside the caller's transaction, from the listing taken under its lock. At the first reading
// of a new local day that swapAheadOfListing did not swap (the live generation still began
// before today) the count chain first jumps to the other generation from today (switchGeneration)
// and the table is listed again, so that the generation now frozen is read to its final counters. A
// frozen generation without elements has been made anew: its last counters go. nullopt after a line
// when a command or the last counters fail; the swap, if done, stays, and the next reading reads
// the frozen generation's counters.
std::optional<AutomaticDifference> automaticDifference(Database& db, const CountingListing& listed,
                                                       DateValue today);

// After the commit: the frozen generation's sets made anew when reading.renew says so. False
// after a line when nft fails; the next reading then finds the counters already stored (its
// gains are 0) and tries again.
bool renewAfterCommit(const AutomaticDifference& reading);
