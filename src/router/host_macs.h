#pragma once

#include <map>
#include <optional>
#include <string>

#include "accounting/host_counters.h"
#include "router/host_sources.h"

// The hardware address of each static host address, so that a reading can store which device an
// IPv4 and an IPv6 address belong to. Keys are addresses in the stored form (canonicalHost).
using HostMacs = std::map<std::string, std::string>;

// The hardware addresses of the first static host source, as the set-up finds it (host_sources.h).
// No source gives none; a source that cannot be read gives none after one line on standard error
// saying so: a reading still counts without them.
HostMacs readHostMacs(const std::optional<StaticHostsFile>& named, const SystemFiles& files);

// Gives each host of a listing its hardware address (left empty for hosts it lacks).
void fillMacs(const HostMacs& macs, ListedCounters& counters);
