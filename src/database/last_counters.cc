#include "database/last_counters.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/console.h"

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

// Each host's row is updated in place, or inserted for a host seen for the first time; a row
// whose counters did not move is not rewritten at all.
bool storeCounters(Database& db, const std::vector<HostCounters>& counters, WriteOutcome& outcome) {
  Statement update(db,
                   "UPDATE lastcounters SET in_bytes=?2, out_bytes=?3 WHERE host=?1 AND "
                   "(in_bytes<>?2 OR out_bytes<>?3);");
  Statement insert(db,
                   "INSERT OR IGNORE INTO lastcounters (host,in_bytes,out_bytes) VALUES "
                   "(?1,?2,?3);");
  for (const HostCounters& host : counters) {
    for (Statement* statement : {&update, &insert}) {
      statement->bindText(1, host.host);
      statement->bindInt64(2, asCounter(host.in));
      statement->bindInt64(3, asCounter(host.out));
      if (!statement->run()) {
        sayLine("SQL error: %s\n", statement->error().c_str());
        ++outcome.failedStatements;
        outcome.storageFailed = outcome.storageFailed || isStorageError(db);
        outcome.transactionLost = !db.inTransaction();
        return false;
      }
    }
  }
  return true;
}

}  // namespace

std::vector<HostCounters> countersOf(const HostTable& table) {
  std::vector<HostCounters> counters;
  for (const data_t& slot : table) {
    if (slot.ip[0] == '\0') {
      break;
    }
    counters.push_back({std::string(hostOf(slot)), slot.bytes_in[0], slot.bytes_out[0]});
  }
  return counters;
}

bool subtractLastCounters(Database& db, HostTable& table, std::string* error) {
  Statement last(db, "SELECT in_bytes, out_bytes FROM lastcounters WHERE host = ?1;");
  if (!last.ok()) {
    *error = last.error();
    return false;
  }
  for (data_t& slot : table) {
    if (slot.ip[0] == '\0') {
      break;
    }
    last.bindText(1, hostOf(slot));
    const int rc = last.step();
    if (rc == SQLITE_ROW) {
      slot.bytes_in[0] = gain(slot.bytes_in[0], sqlite3_column_double(last.handle(), 0));
      slot.bytes_out[0] = gain(slot.bytes_out[0], sqlite3_column_double(last.handle(), 1));
    } else if (rc != SQLITE_DONE) {
      *error = last.error();
      return false;
    }
    last.reset();
  }
  return true;
}

WriteOutcome recordReading(Database& db, const char* stamp, const HostTable& amounts,
                           const std::vector<HostCounters>& counters, bool daily) {
  // The amounts' companion table is never read for a live reading: it stays empty.
  static const HostTable kNoCompanion{};
  WriteOutcome outcome = writeUsageRows(stamp, db, amounts, kNoCompanion, daily ? 1 : 0);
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
