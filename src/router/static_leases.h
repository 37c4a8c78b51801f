#pragma once

#include <cstdio>

#include "accounting/usage_table.h"

// Reads a static lease list ('<'-separated fields, entries ended by '>') from f and writes the
// second field of each entry into the table's ip fields from slot 0; prints "Found host" lines.
// An address longer than 19 characters, and every host past the 101st, is passed over with a
// diagnostic. Returns the number of hosts found.
int parseStaticLeases(std::FILE* f, HostTable& tBandwidthUsage);
