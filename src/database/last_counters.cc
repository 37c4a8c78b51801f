#include "database/last_counters.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "platform/console.h"
#include "platform/text.h"

namespace {

std::string_view hostOf(const data_t& slot) {
  return std::string_view(slot.ip, strnlen(slot.ip, sizeof slot.ip));
}

// A counter's gain since the stored value; a counter below it was reset and counts whole.
double gain(double counter, double stored) {
  return counter >= stored ? counter - stored : counter;
}

bool isStorageError(Database& db) {
  const int code = sqlite3_errcode(db.handle()) & 0xff;
  return code == SQLITE_FULL || code == SQLITE_IOERR || code == SQLITE_NOMEM;
}

// Counters are whole numbers below 2^63 in the router; stored as integers so they compare
// exactly.
long long asCounter(double value) {
  return value >= 9.2e18 ? 9200000000000000000LL : std::llround(value);
}

// A host's stored row is updated when its counters moved and left alone otherwise; a host seen
// for the first time gets one.
bool storeCounters(Database& db, const std::vector<HostCounters>& counters, WriteOutcome& outcome) {
  Statement update(db, "UPDATE lastcounters SET in_bytes=?2, out_bytes=?3 WHERE host=?1;");
  std::optional<Statement> insert;  // for hosts seen the first time, seldom after the first day
  for (const HostCounters& host : counters) {
    const long long in = asCounter(host.in);
    const long long out = asCounter(host.out);
    if (host.stored && in == asCounter(host.storedIn) && out == asCounter(host.storedOut)) {
      continue;
    }
    if (!host.stored && !insert) {
      insert.emplace(db, "INSERT INTO lastcounters (host,in_bytes,out_bytes) VALUES (?1,?2,?3);");
    }
    Statement& statement = host.stored ? update : *insert;
    statement.bindText(1, host.host);
    statement.bindInt64(2, in);
    statement.bindInt64(3, out);
    if (!statement.run()) {
      sayLine("SQL error: %s\n", statement.error().c_str());
      ++outcome.failedStatements;
      outcome.storageFailed = outcome.storageFailed || isStorageError(db);
      outcome.transactionLost = !db.inTransaction();
      return false;
    }
  }
  return true;
}

std::string lowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    c = asciiLower(c);
  }
  return lower;
}

}  // namespace

bool subtractLastCounters(Database& db, HostTable& table, std::vector<HostCounters>& counters,
                          std::string* error) {
  counters.clear();
  std::unordered_map<std::string, std::size_t> slotOf;  // the hosts as the key compares them
  for (const data_t& slot : table) {
    if (slot.ip[0] == '\0') {
      break;
    }
    slotOf.emplace(lowerCase(hostOf(slot)), counters.size());
    counters.push_back({std::string(hostOf(slot)), slot.bytes_in[0], slot.bytes_out[0]});
  }
  // One pass over the stored counters: a lookup per host would cost a statement each.
  Statement stored(db, "SELECT host, in_bytes, out_bytes FROM lastcounters;");
  int rc;
  while ((rc = stored.step()) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stored.handle(), 0));
    const auto found = slotOf.find(lowerCase(text != nullptr ? text : ""));
    if (found != slotOf.end()) {
      HostCounters& host = counters[found->second];
      host.stored = true;
      host.storedIn = sqlite3_column_double(stored.handle(), 1);
      host.storedOut = sqlite3_column_double(stored.handle(), 2);
    }
  }
  if (rc != SQLITE_DONE) {
    *error = stored.error();
    return false;
  }
  for (std::size_t i = 0; i < counters.size(); ++i) {
    if (counters[i].stored) {
      table[i].bytes_in[0] = gain(counters[i].in, counters[i].storedIn);
      table[i].bytes_out[0] = gain(counters[i].out, counters[i].storedOut);
    }
  }
  return true;
}

WriteOutcome recordReading(Database& db, const char* stamp, const HostTable& amounts,
                           const HostTable& noCompanion, const std::vector<HostCounters>& counters,
                           bool daily) {
  WriteOutcome outcome = writeUsageRows(stamp, db, amounts, noCompanion, daily ? 1 : 0);
  if (readingStored(outcome)) {
    storeCounters(db, counters, outcome);
  }
  return outcome;
}

bool readingStored(const WriteOutcome& outcome) {
  // A row refused on its own would still advance that host's counters: its traffic would be
  // lost for good, so any failed statement keeps the whole reading out.
  return outcome.failedStatements == 0 && !outcome.transactionLost && !outcome.storageFailed;
}

bool zeroLastCounters(Database& db, std::string* error) {
  return db.exec("UPDATE lastcounters SET in_bytes = 0, out_bytes = 0;", nullptr, nullptr, error);
}
