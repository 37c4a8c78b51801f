#pragma once

#include <optional>
#include <string>
#include <vector>

#include "router/host_sources.h"

// The static hosts that the set-up (command type 6) gives rules to.
struct SetupHosts {
  int found = 0;                  // the addresses listed, each once
  std::vector<std::string> ipv4;  // each address once, in list order
  std::vector<std::string> ipv6;  // in the stored form
  bool failed = false;            // the source could not be read, or an entry is no address
};

// Reads the first static host source (host_sources.h) and prints what it found: for the
// firmware "Executing get static hosts command [nvram get dhcpd_static]\n", for files "Reading
// static hosts from [%s]\n", then "Found host [%s]\n" for each address (once, however often it
// is listed) and the total; one line when there is no source. An address field that is no
// address (in any form, see parseStaticHosts) and a source that cannot be read are each named on
// standard error. There is no limit on the number of hosts.
SetupHosts readSetupHosts(const std::optional<StaticHostsFile>& named, const SystemFiles& files);
