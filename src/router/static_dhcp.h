#pragma once

#include "accounting/usage_table.h"

// The exit status of a set-up that failed: above any count of hosts (at most 101), so a script
// can tell the two apart.
inline constexpr int kSetupFailedStatus = 102;

// Command type 6: creates and hooks the chain when it lists no rules, then adds a rule pair for
// every static host without one. Returns the number of static hosts found; a command that
// cannot be started ends the run with status 1.
int AutoSetupBandwidthMonitoring(HostTable& tBandwidthUsage, const char* pIPTableName);
