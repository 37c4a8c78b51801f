#pragma once

#include <string>
#include <vector>

#include "accounting/usage_table.h"
#include "database/bandwidth_writer.h"
#include "database/sqlite_handle.h"

// Live readings by difference. The router's counters are never zeroed by default: a reading
// stores, per host and direction, what the counter gained since the host's last stored reading,
// and keeps the counters it read (table lastcounters) for the next one.

// One host of a live reading: its counters as the router gave them and as last stored, in bytes.
struct HostCounters {
  std::string host;
  double in = 0;
  double out = 0;
  bool stored = false;  // the host had last counters
  double storedIn = 0;
  double storedOut = 0;
};

// The hosts of a live reading (day slot 0 of table), with their stored counters read from
// lastcounters in one pass; day slot 0 of table then becomes the traffic since each host's last
// stored reading, each direction on its own: the whole counter for a host without a stored
// reading, and for a counter below the stored one (it was reset). False, with *error set, when
// the stored counters cannot be read.
bool subtractLastCounters(Database& db, HostTable& table, std::vector<HostCounters>& counters,
                          std::string* error);

// Everything a reading stores, inside the caller's transaction and nowhere else: its rows in
// bandwidthusage (amounts: the table after subtractLastCounters; echo lines and counts as
// writeUsageRows gives them) and counters as the new last counters. Anything more that a reading
// must store in the same transaction belongs here. The caller must not commit unless
// readingStored(outcome).
// noCompanion is an empty table from the caller (a static one would be 300 KB of zeros in a
// router binary's read-only data).
WriteOutcome recordReading(Database& db, const char* stamp, const HostTable& amounts,
                           const HostTable& noCompanion, const std::vector<HostCounters>& counters,
                           bool daily);
bool readingStored(const WriteOutcome& outcome);

// After a clear command has zeroed the router's counters: every stored counter becomes 0, so
// the next reading counts from there. False, with *error set, on failure.
bool zeroLastCounters(Database& db, std::string* error);
