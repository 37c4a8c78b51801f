#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/sqlite_handle.h"

inline constexpr const char* LIFETIME_TOTALS_TABLENAME = "lifetimetotals";

// Whether a write of bandwidthusage rows also adds to the lifetime totals: readings and imports
// do; the summarise, which only rewrites traffic already counted, does not.
enum class LifetimeTotalsRule { kAdd, kLeave };

// Adds what one write puts into bandwidthusage rows to the hosts' lifetime totals, inside the
// caller's transaction, and stamps each total it touches with the current time.
class LifetimeTotals {
 public:
  LifetimeTotals(Database& db, LifetimeTotalsRule rule);

  // Adds in and out bytes to host's two totals (nothing under kLeave). On failure prints
  // "SQL error: %s\n" on the message stream and rolls the open transaction back, so that no
  // row is committed without its share of the totals; then returns false.
  bool add(std::string_view host, double in, double out);

 private:
  Database& db_;
  std::optional<Statement> upsert_;
  long long now_;
};

// True once the totals have begun: the table holds a row, or bandwidthusage holds none to start
// them from. False when either table is missing.
bool lifetimeTotalsStarted(Database& db);

// Inside the caller's transaction: fills an empty totals table from the sums of bandwidthusage
// per host and direction (a table that holds rows is left alone). False, with *error set, on
// failure.
bool seedLifetimeTotals(Database& db, std::string* error);

struct HostTotals {
  std::string host;
  double in = 0;
  double out = 0;
};

struct LifetimeTotalsView {
  std::vector<HostTotals> hosts;         // in host order
  std::optional<long long> lastReading;  // Unix time; none before the first reading
};

// Every host's totals and the time of the latest reading; read from the table, or, while the
// totals have not begun (an older file, or one that cannot be written), from the sums they will
// start from. nullopt, with *error set, on failure.
std::optional<LifetimeTotalsView> readLifetimeTotals(Database& db, std::string* error);
