#include "database/schema.h"

#include <iterator>
#include <set>
#include <string_view>
#include <vector>

#include "database/lifetime_totals.h"
#include "database/schema_text.h"

namespace {

// One change to tables that files of the previous version already have. It runs inside
// ensureSchema's transaction, before the shipped schema adds what is missing, so it may rely on
// no table the shipped schema creates. It holds its own copy of the statements it needs: the
// shipped schema describes only the newest tables. It must look at the table it changes and leave
// a table already in the new shape alone, since a file made by hand from the shipped schema holds
// the newest tables at version 0. False, with *error set, on failure.
struct Change {
  int version;  // the file's version once this has run
  bool (*apply)(Database& db, std::string* error);
};

bool hasTable(Database& db, std::string_view table) {
  Statement found(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1;");
  found.bindText(1, table);
  return found.step() == SQLITE_ROW;
}

bool hasColumn(Database& db, std::string_view table, std::string_view column) {
  Statement found(db, "SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2;");
  found.bindText(1, table);
  found.bindText(2, column);
  return found.step() == SQLITE_ROW;
}

// Version 1: the last counters remember whose counters they are, so that counters read through
// another firewall are never taken for growth or a reset. SQLite cannot change a primary key in
// place: the table is made anew beside the old one, filled and renamed. The counters stored
// before have no known source ('').
bool keyLastCountersBySource(Database& db, std::string* error) {
  if (!hasTable(db, "lastcounters") || hasColumn(db, "lastcounters", "source")) {
    return true;
  }
  return db.exec(
      "CREATE TABLE lastcounters_by_source ("
      " host TEXT NOT NULL COLLATE NOCASE, source TEXT NOT NULL DEFAULT '',"
      " in_bytes INTEGER NOT NULL, out_bytes INTEGER NOT NULL,"
      " PRIMARY KEY (host, source)) WITHOUT ROWID;"
      "INSERT INTO lastcounters_by_source (host, source, in_bytes, out_bytes)"
      " SELECT host, '', in_bytes, out_bytes FROM lastcounters;"
      "DROP TABLE lastcounters;"
      "ALTER TABLE lastcounters_by_source RENAME TO lastcounters;",
      nullptr, nullptr, error);
}

// In version order; the last one's version is kSchemaVersion.
constexpr Change kChanges[] = {
    {1, keyLastCountersBySource},
};
static_assert(kChanges[std::size(kChanges) - 1].version == kSchemaVersion);

int versionOf(Database& db) {
  Statement version(db, "PRAGMA user_version;");
  return version.step() == SQLITE_ROW ? sqlite3_column_int(version.handle(), 0) : -1;
}

// The names the schema creates, read from its "IF NOT EXISTS name" clauses.
std::vector<std::string> shippedNames() {
  constexpr std::string_view kClause = "IF NOT EXISTS ";
  const std::string_view schema(kShippedSchema);
  std::vector<std::string> names;
  for (std::size_t at = schema.find(kClause); at != std::string_view::npos;
       at = schema.find(kClause, at)) {
    at += kClause.size();
    const std::size_t end = schema.find_first_of(" (\n", at);
    names.emplace_back(schema.substr(at, end - at));
  }
  return names;
}

bool isComplete(Database& db) {
  Statement catalogue(db, "SELECT name FROM sqlite_master WHERE type IN ('table', 'index');");
  std::set<std::string> present;
  while (catalogue.ok() && catalogue.step() == SQLITE_ROW) {
    if (const auto* name = sqlite3_column_text(catalogue.handle(), 0)) {
      present.emplace(reinterpret_cast<const char*>(name));
    }
  }
  for (const std::string& name : shippedNames()) {
    if (present.count(name) == 0) {
      return false;
    }
  }
  return true;
}

bool refuseLaterVersion(int version, std::string* error) {
  if (version <= kSchemaVersion) {
    return true;
  }
  *error = "the database's tables are of version " + std::to_string(version) +
           ", made by a later vellumtap; this one knows versions up to " +
           std::to_string(kSchemaVersion);
  return false;
}

}  // namespace

bool ensureSchema(Database& db, std::string* error) {
  const int seen = versionOf(db);
  if (seen == kSchemaVersion && isComplete(db) && lifetimeTotalsStarted(db)) {
    return true;
  }
  if (!refuseLaterVersion(seen, error)) {
    return false;
  }
  // The version is read again under the write lock: another run may have changed the file in
  // the meantime, and no change may run twice. The lifetime totals start, in the transaction
  // that makes their table, from the rows that are already there.
  Transaction transaction(db);
  if (!transaction.begin(error)) {
    return false;
  }
  const int version = versionOf(db);
  if (!refuseLaterVersion(version, error)) {
    return false;
  }
  for (const Change& change : kChanges) {
    if (change.version > version && !change.apply(db, error)) {
      return false;
    }
  }
  const std::string stamp = "PRAGMA user_version = " + std::to_string(kSchemaVersion) + ";";
  return db.exec(kShippedSchema, nullptr, nullptr, error) && seedLifetimeTotals(db, error) &&
         db.exec(stamp.c_str(), nullptr, nullptr, error) && transaction.commit(error);
}

std::string withSchemaHint(const std::string& error) {
  if (error.rfind("no such table", 0) != 0) {
    return error;
  }
  return error + " (a reading or an import makes the tables, or: sqlite3 FILE < vellumtap.sql)";
}
