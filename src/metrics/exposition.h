#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/lifetime_totals.h"

// What one metrics run shows, read from one database.
struct MetricsSnapshot {
  std::vector<HostTotals> totals;        // bytes per host since it was first counted
  std::optional<long long> lastReading;  // Unix time; no sample before the first reading
  std::vector<std::pair<std::string, long long>> dnsLookupsToday;  // host, dnsusage rows
};

// The snapshot in the Prometheus text exposition format (version 0.0.4): a HELP and a TYPE line
// per metric, samples without timestamps, one sample per host label. Hosts are shown as stored,
// never looked up; hosts whose labels come out equal (see labelValue) are added together, so no
// series appears twice.
std::string formatExposition(const MetricsSnapshot& snapshot);

// text as a label value: backslash, double quote and line feed escaped, and each byte that is
// not part of valid UTF-8 replaced by U+FFFD.
std::string labelValue(std::string_view text);

// A sample value that reads back as the same double: plain digits for whole numbers below
// 10^15, otherwise the shortest exact form (which may use an exponent, as the format allows).
std::string sampleValue(double value);
