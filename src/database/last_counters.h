#pragma once

#include <string>
#include <vector>

#include "accounting/usage_table.h"
#include "database/bandwidth_writer.h"
#include "database/sqlite_handle.h"

// Live readings by difference. The router's counters are never zeroed by default: a reading
// stores, per host and direction, what the counter gained since the host's last stored reading,
// and keeps the counters it read (table lastcounters) for the next one, with whose counters they
// are.

// Whose counters a reading lists: the program's own listing of iptables (IPv4 hosts) and
// ip6tables (IPv6 hosts), its own listing of nft, or a user's get command, whatever it runs.
enum class CounterSource { kIptables, kNft, kCommand };

// How a host's counters of this reading relate to its last stored ones. When a host has rows of
// several sources, the latest of these that fits decides.
enum class CounterBase {
  kNone,           // no last counters: the whole counters count
  kOtherSource,    // the last counters came from another source: nothing counts this time
  kUnknownSource,  // the last counters were stored before sources were kept: taken as the same
  kStored,         // the last counters came from the same source: the gain counts
};

// One host of a live reading: its counters as the router gave them and as last stored, in bytes.
struct CounterState {
  std::string host;
  std::string source;  // as lastcounters keeps it: "iptables", "ip6tables", "nft" or "command"
  double in = 0;
  double out = 0;
  CounterBase base = CounterBase::kNone;
  std::string otherSource;  // kOtherSource: the source of the last counters
  bool otherRows = false;   // lastcounters holds rows of the host from other sources (or none)
  double storedIn = 0;
  double storedOut = 0;
};

// The hosts of a live reading (day slot 0 of table), with their last counters read from
// lastcounters in one pass; day slot 0 of table then becomes the traffic since each host's last
// stored reading, each direction on its own: the whole counter for a host without last counters,
// and for a counter below the stored one (it was reset). A host whose last counters came from
// another source is taken out of table (the slots after it move up), so that nothing is stored
// for it, and one line per pair of sources on standard error names such hosts: their counters
// become the new starting point. False, with *error set, when the stored counters cannot be read.
bool subtractLastCounters(Database& db, HostTable& table, CounterSource source,
                          std::vector<CounterState>& counters, std::string* error);

// Everything a reading stores, inside the caller's transaction and nowhere else: its rows in
// bandwidthusage (amounts: the table after subtractLastCounters; echo lines and counts as
// writeUsageRows gives them) and counters as the new last counters, each host's replacing
// whatever it had from another source. Anything more that a reading must store in the same
// transaction belongs here. The caller must not commit unless readingStored(outcome).
// noCompanion is an empty table from the caller (a static one would be 300 KB of zeros in a
// router binary's read-only data).
WriteOutcome recordReading(Database& db, const char* stamp, const HostTable& amounts,
                           const HostTable& noCompanion, const std::vector<CounterState>& counters,
                           bool daily);
bool readingStored(const WriteOutcome& outcome);

// After a clear command has zeroed the counters of source: every last counter of that source,
// or of none known, becomes 0, so the next reading counts from there. False, with *error set, on
// failure.
bool zeroLastCounters(Database& db, CounterSource source, std::string* error);
