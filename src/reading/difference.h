#pragma once

#include <string>
#include <vector>

#include "accounting/host_counters.h"
#include "accounting/usage_row.h"
#include "database/last_counters.h"

// The rule of a reading by difference: the router's counters are never zeroed by default, and a
// reading counts, per host and direction, what the counter gained since the host's last stored
// reading of the same source.

// The hosts whose last counters came from one other source.
struct SourceSwitch {
  std::string from;                // the source of their last counters
  std::string to;                  // the reading's source
  std::vector<std::string> hosts;  // in the listing's order
};

struct Difference {
  std::vector<UsageRow> rows;           // per host that counts, in the listing's order (no day)
  std::vector<CounterUpdate> counters;  // the last counters that change, in the listing's order
  std::vector<SourceSwitch> switched;   // in the order of their first host
  // Sources whose every last counter goes: a generation of the automatic counting whose sets
  // were made anew, empty.
  std::vector<std::string> forgottenSources = {};
};

// listed is one reading's counters, last their stored state (one per host, in the same order:
// readLastCounters). A host's row holds its gain in each direction on its own: the growth since
// its last counters, or the whole counter when it has none or the counter is below them (it was
// reset); the host's hardware address goes with it. A host whose last counters came from another
// source gets no row: its counters are the starting point from here. Every host's counters
// become its last ones, each replacing whatever the host had from other sources.
Difference difference(const ListedCounters& listed, const std::vector<CounterState>& last);

// The line that names a switch's hosts on standard error, with its line end.
std::string switchNotice(const SourceSwitch& change);
