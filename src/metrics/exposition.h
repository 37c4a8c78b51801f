#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/lifetime_totals.h"

// What one metrics run shows, read from one database (and the static hosts).
struct MetricsSnapshot {
  std::vector<HostTotals> totals;        // bytes per host since it was first counted
  std::optional<long long> lastReading;  // Unix time; no sample before the first reading
  std::vector<std::pair<std::string, long long>> dnsLookupsToday;  // host, dnsusage rows
  // The hardware address (lower case) of each address with a device (deviceaddresses), keyed by
  // the address in lower case.
  std::map<std::string, std::string> deviceOfAddress = {};
  std::map<std::string, std::string> deviceNames = {};  // devices: the name of each
  // The static hosts: each address (as stored) with its hardware address, empty for none.
  std::map<std::string, std::string> staticHosts = {};
};

// Whether a host of the totals keeps a series of its own (vellumtap_host_bytes_total): every
// host but the traffic without a device and the IPv6 addresses that are no static host's, which
// (temporary addresses above all) come and go and would add series without end.
bool hasHostSeries(const std::string& host, const std::map<std::string, std::string>& staticHosts);

// The snapshot in the Prometheus text exposition format (version 0.0.4): a HELP and a TYPE line
// per metric, samples without timestamps, one sample per label set. Hosts are shown as stored,
// never looked up, those of hasHostSeries alone; vellumtap_hosts counts every host of the totals
// (not the traffic without a device). Every host's totals are also added to its device's
// (vellumtap_device_bytes_total{mac,direction}): its address's hardware address (deviceaddresses,
// else the static host's), mac="" for the traffic without a device and the addresses without a
// known one; each device has one
// vellumtap_device_info{mac,name} 1, so that a new name changes no counter's labels. Hosts and
// devices whose labels come out equal (see labelValue) are added together, so no series appears
// twice.
std::string formatExposition(const MetricsSnapshot& snapshot);

// text as a label value: backslash, double quote and line feed escaped, and each byte that is
// not part of valid UTF-8 replaced by U+FFFD.
std::string labelValue(std::string_view text);

// A sample value that reads back as the same double: plain digits for whole numbers below
// 10^15, otherwise the shortest exact form (which may use an exponent, as the format allows).
std::string sampleValue(double value);
