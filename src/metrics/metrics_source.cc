#include "metrics/metrics_source.h"

#include <map>
#include <string_view>

#include "database/lifetime_totals.h"
#include "platform/clock.h"

namespace {

// Each host of dnsusage with its rows of day ?1. The hosts are walked through the (host,
// datestamp) index one seek at a time, and each host's day is counted by the same index: a few
// hundred seeks, where a filter on the day alone would read the whole table, which holds weeks
// of lookups on a busy router.
constexpr std::string_view kLookupsOfDaySql =
    "WITH RECURSIVE hosts(host) AS ("
    " SELECT min(host) FROM dnsusage"
    " UNION ALL"
    " SELECT (SELECT min(host) FROM dnsusage WHERE host > hosts.host) FROM hosts"
    " WHERE hosts.host IS NOT NULL)"
    " SELECT host, (SELECT count(*) FROM dnsusage d WHERE d.host = hosts.host"
    " AND d.datestamp = ?1) FROM hosts WHERE host IS NOT NULL AND host <> '';";

bool readLookupsOfDay(Database& db, const char* day, MetricsSnapshot& snapshot,
                      std::string* error) {
  Statement lookups(db, kLookupsOfDaySql);
  lookups.bindText(1, day);
  int rc;
  while ((rc = lookups.step()) == SQLITE_ROW) {
    const auto* host = sqlite3_column_text(lookups.handle(), 0);
    snapshot.dnsLookupsToday.emplace_back(
        std::string(reinterpret_cast<const char*>(host),
                    static_cast<std::size_t>(sqlite3_column_bytes(lookups.handle(), 0))),
        sqlite3_column_int64(lookups.handle(), 1));
  }
  if (rc != SQLITE_DONE) {
    *error = lookups.error();
    return false;
  }
  return true;
}

bool hasTable(Database& db, const char* name) {
  Statement statement(db, "SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1;");
  statement.bindText(1, name);
  return statement.ok() && statement.step() == SQLITE_ROW;
}

// Every (key, value) row of sql into pairs; a file without table has none.
bool readPairs(Database& db, const char* table, const std::string& sql,
               std::map<std::string, std::string>& pairs, std::string* error) {
  if (!hasTable(db, table)) {
    return true;
  }
  Statement statement(db, sql);
  int rc = statement.ok() ? SQLITE_ROW : SQLITE_ERROR;
  while (statement.ok() && (rc = statement.step()) == SQLITE_ROW) {
    pairs.emplace(statement.text(0), statement.text(1));
  }
  if (rc != SQLITE_DONE) {
    *error = statement.error();
    return false;
  }
  return true;
}

// Reads within an open read transaction.
std::optional<MetricsSnapshot> readAll(Database& db, std::time_t now, std::string* error) {
  char day[32];
  if (!formatLocalTime(now, "%Y-%m-%d 00:00:00", day, sizeof day)) {
    *error = "the local date of today cannot be had";
    return std::nullopt;
  }
  std::optional<LifetimeTotalsView> totals = readLifetimeTotals(db, error);
  if (!totals) {
    return std::nullopt;
  }
  MetricsSnapshot snapshot;
  snapshot.totals = std::move(totals->hosts);
  snapshot.lastReading = totals->lastReading;
  if (!readLookupsOfDay(db, day, snapshot, error)) {
    return std::nullopt;
  }
  // Addresses in lower case, as deviceaddresses compares them; an address without a hardware
  // address has no device to add to.
  if (!readPairs(db, "deviceaddresses",
                 "SELECT lower(address),lower(mac) FROM deviceaddresses WHERE mac<>'';",
                 snapshot.deviceOfAddress, error) ||
      !readPairs(db, "devices", "SELECT lower(mac),name FROM devices WHERE mac<>'';",
                 snapshot.deviceNames, error)) {
    return std::nullopt;
  }
  return snapshot;
}

}  // namespace

std::optional<MetricsSnapshot> readMetricsSnapshot(Database& db, std::time_t now,
                                                   std::string* error) {
  if (!db.exec("BEGIN;", nullptr, nullptr, error)) {
    return std::nullopt;
  }
  std::optional<MetricsSnapshot> snapshot = readAll(db, now, error);
  // Nothing was written: ending the read transaction cannot lose anything.
  db.exec("COMMIT;", nullptr, nullptr, nullptr);
  return snapshot;
}
