#pragma once

#include <optional>
#include <string>
#include <vector>

#include "accounting/host_counters.h"
#include "database/bandwidth_writer.h"
#include "database/sqlite_handle.h"
#include "dates/date_values.h"
#include "reading/devices_stage.h"
#include "reading/difference.h"
#include "router/iptables_auto.h"

// A live reading of iptables' automatic counting (router/iptables_auto.h), in place of the
// listing of the static chain: the address rules by difference like any counters (source
// "iptables:auto" and "ip6tables:auto"), the catch-all of each family by difference under host
// "other" (sources "iptables:other" and "ip6tables:other"), stored as one row "other". Then the
// chain is brought up to the addresses the neighbour table, the DHCP leases and the static hosts
// show: a missing pair is inserted above the catch-all, so the address's traffic is its own from
// the next reading on and counted as "other" until then; the rules of addresses unseen for
// kUnseenDays go, their final counters stored by this reading.

inline constexpr const char* kOtherHost = "other";

// One family's listing as counters: each address once with its rules summed per direction, in
// the listing's order, and the catch-all rules summed as host "other".
struct AutoCounters {
  ListedCounters addresses;
  HostCounters other;
  bool hasCatchAll = false;
};
AutoCounters autoCountersOf(const std::vector<AutoRule>& rules);

// What one reading stores beyond its Difference.
struct OtherCounters {
  std::string source;  // "iptables:other" or "ip6tables:other"
  Bytes in = 0;
  Bytes out = 0;
};
struct IptablesAutoReading {
  Difference difference;             // every address row and the row "other"
  std::vector<OtherCounters> other;  // the catch-all counters as read now
  std::vector<std::string> forget;   // addresses whose rules were removed or are to be added
  std::vector<std::string> add[2];   // the addresses to add, IPv4 and IPv6, once it is stored
  DateValue today = 0;
};

// Lists both chains, takes the difference against the last counters (read inside the caller's
// transaction), deletes the rules of aged addresses and plans the new ones, at today. nullopt
// after a line when a listing or the stored counters cannot be read; a rule that cannot be
// deleted is said and keeps its last counters.
std::optional<IptablesAutoReading> takeIptablesAutoReading(Database& db,
                                                           const DeviceSources& sources,
                                                           SystemTables& tables, DateValue today);

// Stores what recordReading does not (the catch-all's last counters, the forgotten addresses'),
// inside the caller's transaction, counted as writeRows counts a failed statement.
WriteOutcome recordIptablesAuto(Database& db, const IptablesAutoReading& reading);

// After the commit: the planned rules. Their addresses' old last counters are gone by then, so a
// new rule counts from nothing, and a reading that failed adds none. False after a line on
// standard error; the next reading tries again.
bool addPlannedRules(const IptablesAutoReading& reading);
