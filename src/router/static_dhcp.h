#pragma once

#include <cstdio>

#include "accounting/usage_table.h"

// Reads a static lease list ('<'-separated fields, entries ended by '>') from f and writes the
// second field of each entry into the table's ip fields from slot 0; prints "Found host" lines.
// An address longer than 19 characters, and every host past the 101st, is passed over with a
// diagnostic. Returns the number of hosts found.
int parseStaticLeases(std::FILE* f, HostTable& tBandwidthUsage);

// Command type 6: creates and hooks the chain when it lists no rules, then adds a rule pair for
// every static host without one. Returns the number of static hosts found; a command that
// cannot be started ends the run with status 1.
int AutoSetupBandwidthMonitoring(HostTable& tBandwidthUsage, const char* pIPTableName);
