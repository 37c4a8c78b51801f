#include "database/lifetime_totals.h"

#include <algorithm>

#include "database/bandwidth_table.h"
#include "platform/clock.h"

namespace {

// ?1 host, ?2 bytes in, ?3 bytes out, ?4 the time of this write.
std::string upsertSql() {
  return std::string("INSERT INTO ") + LIFETIME_TOTALS_TABLENAME +
         " (host,direction,bytes,last_reading) VALUES (?1,'in',?2,?4),(?1,'out',?3,?4) "
         "ON CONFLICT (host,direction) DO UPDATE SET bytes=bytes+excluded.bytes,"
         "last_reading=excluded.last_reading;";
}

// What the totals start from: each host's sums in both directions, stamped with its latest row
// (a local time, as the rows hold it). Rows without a host cannot carry a total.
std::string rowSumsSql() {
  const std::string table = BANDWIDTH_USAGE_TABLENAME;
  const std::string latest = "CAST(strftime('%s',max(log_datetime),'utc') AS INTEGER)";
  const std::string where = " WHERE host IS NOT NULL AND host<>'' GROUP BY host";
  return "SELECT host,'in' AS direction,total(in_mb) AS bytes," + latest +
         " AS last_reading FROM " + table + where + " UNION ALL SELECT host,'out',total(out_mb)," +
         latest + " FROM " + table + where;
}

// Folds rows of (host, direction, bytes, last_reading), in host order, into one entry per host.
bool readInto(Statement& statement, LifetimeTotalsView& view, std::string* error) {
  int rc;
  while ((rc = statement.step()) == SQLITE_ROW) {
    std::string host = statement.text(0);
    if (view.hosts.empty() || view.hosts.back().host != host) {
      view.hosts.push_back(HostTotals{std::move(host)});
    }
    const double bytes = sqlite3_column_double(statement.handle(), 2);
    (statement.text(1) == "in" ? view.hosts.back().in : view.hosts.back().out) = bytes;
    if (sqlite3_column_type(statement.handle(), 3) != SQLITE_NULL) {
      const long long when = sqlite3_column_int64(statement.handle(), 3);
      view.lastReading = view.lastReading ? std::max(*view.lastReading, when) : when;
    }
  }
  if (rc != SQLITE_DONE) {
    *error = statement.error();
    return false;
  }
  return true;
}

}  // namespace

LifetimeTotals::LifetimeTotals(Database& db, LifetimeTotalsRule rule)
    : db_(db), now_(static_cast<long long>(currentTime())) {
  if (rule == LifetimeTotalsRule::kAdd) {
    upsert_.emplace(db, upsertSql());
  }
}

bool LifetimeTotals::add(std::string_view host, double in, double out) {
  if (!upsert_) {
    return true;
  }
  upsert_->bindText(1, host);
  upsert_->bindDouble(2, in);
  upsert_->bindDouble(3, out);
  upsert_->bindInt64(4, now_);
  if (upsert_->run()) {
    return true;
  }
  sayFailure("SQL error: %s\n", upsert_->error().c_str());
  if (db_.inTransaction()) {
    db_.exec("ROLLBACK;", nullptr, nullptr, nullptr);
  }
  return false;
}

bool lifetimeTotalsStarted(Database& db) {
  Statement started(db, std::string("SELECT EXISTS (SELECT 1 FROM ") + LIFETIME_TOTALS_TABLENAME +
                            ") OR NOT EXISTS (SELECT 1 FROM " + BANDWIDTH_USAGE_TABLENAME +
                            " WHERE host IS NOT NULL AND host<>'');");
  return started.ok() && started.step() == SQLITE_ROW &&
         sqlite3_column_int(started.handle(), 0) == 1;
}

bool seedLifetimeTotals(Database& db, std::string* error) {
  // The emptiness test sits inside the insert: two runs that both found the table missing take
  // the write lock in turn, and the second one adds nothing.
  const std::string seed = std::string("INSERT INTO ") + LIFETIME_TOTALS_TABLENAME +
                           " (host,direction,bytes,last_reading) SELECT * FROM (" + rowSumsSql() +
                           ") WHERE NOT EXISTS (SELECT 1 FROM " + LIFETIME_TOTALS_TABLENAME + ");";
  return db.exec(seed.c_str(), nullptr, nullptr, error);
}

std::optional<LifetimeTotalsView> readLifetimeTotals(Database& db, std::string* error) {
  const std::string source =
      lifetimeTotalsStarted(db) ? std::string(LIFETIME_TOTALS_TABLENAME) : "(" + rowSumsSql() + ")";
  Statement statement(
      db, "SELECT host,direction,bytes,last_reading FROM " + source + " ORDER BY host,direction;");
  LifetimeTotalsView view;
  if (!statement.ok()) {
    *error = statement.error();
    return std::nullopt;
  }
  if (!readInto(statement, view, error)) {
    return std::nullopt;
  }
  return view;
}
