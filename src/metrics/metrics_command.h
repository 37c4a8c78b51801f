#pragma once

#include <optional>
#include <string>

#include "router/host_sources.h"

// What one metrics run needs.
struct MetricsRequest {
  std::string database;
  std::optional<std::string> file;  // standard output when unset
  // Where the static hosts are read from (their IPv6 addresses keep series of their own): the
  // named file, else the system's first source (findHostSource); none at all when unset.
  bool readStaticHosts = true;
  std::optional<StaticHostsFile> staticHosts = {};
  SystemFiles files = {};
};

// Command type 11, and the update after a reading: writes the database's figures in the
// Prometheus text format to the file, replacing it atomically, or to standard output (the
// exposition alone). Returns 0; or 1 after one line on the message stream naming what failed
// (a database that cannot be opened among them). Static hosts that cannot be read are said in
// one line on standard error; the metrics are written without their IPv6 host series.
int writeMetrics(const MetricsRequest& request);
