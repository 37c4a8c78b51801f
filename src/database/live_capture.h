#pragma once

#include <optional>
#include <string>

// What one live reading needs. A command left unset is the default one on the built-in chain.
struct LiveCaptureRequest {
  std::string database;
  std::optional<std::string> getCommand;    // unset: iptables -L vellumtap-traffic-all -vnx
  std::optional<std::string> clearCommand;  // unset or blank: the counters are never zeroed
  bool dailyOnly = false;  // add to the host's row of the day instead of a row per reading
};

// Command type 2: takes the database's write lock, lists the chain's counters and stores, per
// host, what they gained since the host's last stored reading, with the new counters, as one
// transaction. With a clear command, that command then zeroes the counters and the stored ones
// become 0 in the same transaction. A missing database file is made only when the listing holds
// a host. Returns 0; every failure ends the run with status 1 having stored nothing, so the next
// reading still counts this one's traffic.
int mainInsertLatestStats(const LiveCaptureRequest& request);
