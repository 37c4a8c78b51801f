#pragma once

#include <string>
#include <vector>

#include "accounting/amounts.h"

// One host's counters as one listing of the firewall gives them: the byte counters of its rules
// summed per direction (a host may have several rules in one direction, one per protocol or port).
struct HostCounters {
  std::string host;      // as stored: an IPv6 address in the form inet_ntop writes
  Bytes in = 0;          // what the host received
  Bytes out = 0;         // what the host sent
  std::string mac = {};  // the host's hardware address where known, else empty

  friend bool operator==(const HostCounters&, const HostCounters&) = default;
};

using ListedCounters = std::vector<HostCounters>;
