#pragma once

#include <optional>
#include <string>

// What one metrics run needs.
struct MetricsRequest {
  std::string database;
  std::optional<std::string> file;  // standard output when unset
};

// Command type 11, and the update after a reading: writes the database's figures in the
// Prometheus text format to the file, replacing it atomically, or to standard output (the
// exposition alone). Returns 0; or 1 after one line on the message stream naming what failed
// (a database that cannot be opened among them).
int writeMetrics(const MetricsRequest& request);
