#pragma once

#include <map>
#include <optional>
#include <string>

#include "accounting/usage_table.h"
#include "router/host_sources.h"

// The hardware address of each static host address, so that a reading can store which device an
// IPv4 and an IPv6 address belong to. Keys are addresses in the stored form (canonicalHost).
using HostMacs = std::map<std::string, std::string>;

// The hardware addresses of the first static host source, as the set-up finds it (host_sources.h).
// No source gives none; a source that cannot be read gives none after one line on standard error
// saying so: a reading still counts without them.
HostMacs readHostMacs(const std::optional<StaticHostsFile>& named, const SystemFiles& files);

// Writes each host's hardware address into its slot's mac (left empty for hosts it lacks).
void fillMacs(const HostMacs& macs, HostTable& table);
