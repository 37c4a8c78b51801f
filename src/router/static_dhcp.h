#pragma once

#include "accounting/usage_table.h"

// The exit status of a set-up that failed: above any count of hosts (at most 101), so a script
// can tell the two apart.
inline constexpr int kSetupFailedStatus = 102;

// Command type 6: reads the static DHCP leases, then makes sure that the chain exists, that
// FORWARD jumps to it once, and that every static host has one rule per direction, adding only
// what is missing. Returns the number of static hosts found; kSetupFailedStatus when an iptables
// command failed (each failure reported on one line; the remaining hosts are still set up when
// the chain and its jump are in place) or could not be started.
int AutoSetupBandwidthMonitoring(HostTable& tBandwidthUsage, const char* pIPTableName);
