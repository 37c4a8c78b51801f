#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dates/date_values.h"

// The set-up of the automatic counting (nft_generations.h) by command type 6.

// How type 6 counts: every LAN address in the kernel's sets, or the static hosts' own rules.
enum class Counting { kAutomatic, kStatic };

struct AutomaticCountingRequest {
  std::optional<std::uint32_t> setSize;  // unset: new sets get kDefaultSetSize, others keep theirs
  std::vector<std::string> lan;          // empty: chosen from what ip shows (readInterfaces)
  std::vector<std::string> wan;
};

// Whether this router can count automatically: nft is on the children's PATH and takes a trial
// run (nft -c, which changes nothing) of the whole ruleset in a table of another name. False,
// with *refusal holding what nft said, otherwise.
bool automaticCountingAvailable(std::string* refusal);

// Makes sure table inet vellumtap holds the automatic counting for the request's interfaces
// (each side given or chosen, both printed as "Automatic counting between LAN interfaces [%s]
// and WAN interfaces [%s]\n"), adding only what it lacks in one nft transaction, with a line
// "Adding to table inet vellumtap: ...\n" naming what was added; a set-up run again with the
// same request runs no command that changes anything. A table made now starts generation a on
// today. A rule or set of another form is replaced (its generation's chains refilled), the
// interface sets rewritten when they hold other interfaces; a set size asked for applies at once
// to a generation that no jump reaches and whose sets are empty, and to the live one when the
// swap renews it. The static counters and chain in the table are left as they are. False after a
// line on standard error when a command failed or could not be started, or the count chain is
// not the program's.
bool setUpAutomaticCounting(const AutomaticCountingRequest& request, DateValue today);
