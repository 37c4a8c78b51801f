#pragma once

#include <optional>
#include <string>
#include <vector>

#include "accounting/usage_row.h"
#include "dates/day_window.h"
#include "router/firewall.h"
#include "router/host_sources.h"

// What one live reading needs. A command left unset is the default one: the built-in chain of
// iptables and ip6tables, or nft's named counters, as the firewall is chosen.
struct LiveCaptureRequest {
  std::string database;
  std::optional<std::string> getCommand;    // a user's listing command, run through the shell
  std::optional<std::string> clearCommand;  // unset or blank: the counters are never zeroed
  bool dailyOnly = false;  // add to the host's row of the day instead of a row per reading
  std::optional<Firewall> firewall;            // unset: chosen when the reading runs
  std::optional<StaticHostsFile> staticHosts;  // where the hardware addresses come from
  SystemFiles files;
};

enum class ReadingStatus {
  kStored,  // committed, or nothing to store (a listing without hosts and no database file)
  kFailed,  // said on the way; nothing stored, so the next reading still counts its traffic
};

// What one reading did.
struct ReadingResult {
  ReadingStatus status = ReadingStatus::kFailed;
  int rowsWritten = 0;                // rows of bandwidthusage inserted or updated
  std::vector<UsageRow> gained = {};  // per host stored, what it gained, in the listing's order
  DayWindow day = {};                 // the reading's day; none when no listing was stored
};

// Command type 2: with the program's own listing, warns when flow offloading is on
// (offload_check.h) and reads the hardware addresses of the static hosts (host_macs.h; with a
// user's get command only from a file named in staticHosts); then takes the database's write
// lock, lists the counters of the firewall chosen (chooseFirewall) and stores, per host, what
// they gained since the host's last stored reading of the same source (difference.h), with the
// new counters and the host's hardware address, as one transaction (record.h); then prints the
// summary ("*NOTE: Total rows inserted = %d" and the report of each host's gain). With a clear
// command the lock is exclusive (readers are waited for before the listing) and the whole
// reading is written into the file before that command zeroes the counters; the stored ones
// become 0 in the same transaction. A missing database file is made only when the listing holds
// a host. Every failure line is also said on standard error (console.h). A failure stores
// nothing, so the next reading still counts this one's traffic (a clear command that fails is
// taken to have zeroed nothing). The one exception: once a clear command has zeroed the
// counters, what is left of the commit (rewrites in place, syncs, the journal's removal) fails
// only on a failing medium, and the run then says on standard error that the reading's traffic
// is lost; a run killed at that moment loses it too.
ReadingResult mainInsertLatestStats(const LiveCaptureRequest& request);
