#include "database/schema.h"

#include <set>
#include <string_view>
#include <vector>

#include "database/lifetime_totals.h"
#include "database/schema_text.h"

namespace {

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

}  // namespace

bool ensureSchema(Database& db, std::string* error) {
  if (isComplete(db) && lifetimeTotalsStarted(db)) {
    return true;
  }
  // The lifetime totals start, in the transaction that makes their table, from the rows that
  // are already there.
  Transaction transaction(db);
  return transaction.begin(error) && db.exec(kShippedSchema, nullptr, nullptr, error) &&
         seedLifetimeTotals(db, error) && transaction.commit(error);
}

std::string withSchemaHint(const std::string& error) {
  if (error.rfind("no such table", 0) != 0) {
    return error;
  }
  return error + " (a reading or an import makes the tables, or: sqlite3 FILE < vellumtap.sql)";
}
