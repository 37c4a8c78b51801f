#pragma once

#include <optional>
#include <string>

// What one live reading needs. A command left unset is the default one on the built-in chain.
struct LiveCaptureRequest {
  std::string database;
  std::optional<std::string> getCommand;
  std::optional<std::string> clearCommand;
  bool dailyOnly = false;  // add to the host's row of the day instead of a row per reading
};

// Command type 2: reads the chain's counters, takes the database's write lock, zeroes the
// counters and stores the reading as one transaction. Returns 0; every failure ends the run with
// status 1, and one that comes before the zeroing leaves the counters running.
int mainInsertLatestStats(const LiveCaptureRequest& request);
