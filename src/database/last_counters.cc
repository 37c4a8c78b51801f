#include "database/last_counters.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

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

const char* sourceName(CounterSource source, std::string_view host) {
  switch (source) {
    case CounterSource::kNft:
      return "nft";
    case CounterSource::kCommand:
      return "command";
    case CounterSource::kIptables:
      break;
  }
  return host.find(':') != std::string_view::npos ? "ip6tables" : "iptables";
}

std::string sayable(const std::string& source) {
  return source == "command" ? "a get command of your own" : source;
}

// A host's stored row is updated when its counters moved and left alone otherwise; a host seen
// for the first time gets one, and rows of the host from other sources (or from none known) are
// deleted.
bool storeCounters(Database& db, const std::vector<CounterState>& counters, WriteOutcome& outcome) {
  Statement update(
      db, "UPDATE lastcounters SET in_bytes=?3, out_bytes=?4 WHERE host=?1 AND source=?2;");
  // For hosts seen the first time or from another source, seldom after the first day.
  std::optional<Statement> forget;
  std::optional<Statement> insert;
  const auto run = [&](Statement& statement, const CounterState& host, bool withCounters) {
    statement.bindText(1, host.host);
    statement.bindText(2, host.source);
    if (withCounters) {
      statement.bindInt64(3, asCounter(host.in));
      statement.bindInt64(4, asCounter(host.out));
    }
    if (statement.run()) {
      return true;
    }
    sayFailure("SQL error: %s\n", statement.error().c_str());
    ++outcome.failedStatements;
    outcome.storageFailed = outcome.storageFailed || isStorageError(db);
    outcome.transactionLost = !db.inTransaction();
    return false;
  };
  for (const CounterState& host : counters) {
    const bool stored = host.base == CounterBase::kStored;
    if (stored && !host.otherRows && asCounter(host.in) == asCounter(host.storedIn) &&
        asCounter(host.out) == asCounter(host.storedOut)) {
      continue;
    }
    if (host.otherRows) {
      if (!forget) {
        forget.emplace(db, "DELETE FROM lastcounters WHERE host=?1 AND source<>?2;");
      }
      if (!run(*forget, host, false)) {
        return false;
      }
    }
    if (!stored && !insert) {
      insert.emplace(
          db, "INSERT INTO lastcounters (host,source,in_bytes,out_bytes) VALUES (?1,?2,?3,?4);");
    }
    if (!run(stored ? update : *insert, host, true)) {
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

// The hosts read through another source than their last counters, in the table's order: taken
// out of the table, and named on standard error, one line for each pair of sources.
void setAsideOtherSources(HostTable& table, const std::vector<CounterState>& counters) {
  std::vector<std::pair<std::string, std::string>> pairs;  // (last source, new source), in order
  for (const CounterState& host : counters) {
    const std::pair<std::string, std::string> pair{host.otherSource, host.source};
    if (host.base == CounterBase::kOtherSource &&
        std::find(pairs.begin(), pairs.end(), pair) == pairs.end()) {
      pairs.push_back(pair);
    }
  }
  if (pairs.empty()) {
    return;
  }
  std::fflush(messageStream());
  for (const auto& [last, now] : pairs) {
    std::string hosts;
    int count = 0;
    for (const CounterState& host : counters) {
      if (host.base == CounterBase::kOtherSource && host.otherSource == last &&
          host.source == now) {
        hosts += (count++ == 0 ? "" : ", ") + host.host;
      }
    }
    std::fprintf(stderr,
                 "vellumtap: %d %s [%s] last read through %s, now through %s: the counters of %s "
                 "are the starting point from here, and this reading stores nothing for %s\n",
                 count, count == 1 ? "host" : "hosts", hosts.c_str(), sayable(last).c_str(),
                 sayable(now).c_str(), sayable(now).c_str(), count == 1 ? "it" : "them");
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < counters.size(); ++i) {
    if (counters[i].base != CounterBase::kOtherSource) {
      if (kept != i) {
        table[kept] = table[i];
      }
      ++kept;
    }
  }
  for (std::size_t i = kept; i < counters.size(); ++i) {
    reset(table[i]);
  }
}

}  // namespace

bool subtractLastCounters(Database& db, HostTable& table, CounterSource source,
                          std::vector<CounterState>& counters, std::string* error) {
  counters.clear();
  std::unordered_map<std::string, std::size_t> slotOf;  // the hosts as the key compares them
  for (const data_t& slot : table) {
    if (slot.ip[0] == '\0') {
      break;
    }
    slotOf.emplace(lowerCase(hostOf(slot)), counters.size());
    const std::string_view host = hostOf(slot);
    CounterState& counter = counters.emplace_back();
    counter.host = host;
    counter.source = sourceName(source, host);
    counter.in = slot.bytes_in[0];
    counter.out = slot.bytes_out[0];
  }
  // One pass over the stored counters: a lookup per host would cost a statement each.
  Statement stored(db, "SELECT host, source, in_bytes, out_bytes FROM lastcounters;");
  int rc;
  while ((rc = stored.step()) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stored.handle(), 0));
    const auto found = slotOf.find(lowerCase(text != nullptr ? text : ""));
    if (found == slotOf.end()) {
      continue;
    }
    CounterState& host = counters[found->second];
    const auto* from = reinterpret_cast<const char*>(sqlite3_column_text(stored.handle(), 1));
    const std::string rowSource = from != nullptr ? from : "";
    const CounterBase base = rowSource == host.source ? CounterBase::kStored
                             : rowSource.empty()      ? CounterBase::kUnknownSource
                                                      : CounterBase::kOtherSource;
    host.otherRows = host.otherRows || base != CounterBase::kStored;
    if (base > host.base) {
      host.base = base;
      host.otherSource = base == CounterBase::kOtherSource ? rowSource : "";
      host.storedIn = sqlite3_column_double(stored.handle(), 2);
      host.storedOut = sqlite3_column_double(stored.handle(), 3);
    }
  }
  if (rc != SQLITE_DONE) {
    *error = stored.error();
    return false;
  }
  for (std::size_t i = 0; i < counters.size(); ++i) {
    const CounterBase base = counters[i].base;
    if (base == CounterBase::kStored || base == CounterBase::kUnknownSource) {
      table[i].bytes_in[0] = gain(counters[i].in, counters[i].storedIn);
      table[i].bytes_out[0] = gain(counters[i].out, counters[i].storedOut);
    }
  }
  setAsideOtherSources(table, counters);
  return true;
}

WriteOutcome recordReading(Database& db, const char* stamp, const HostTable& amounts,
                           const HostTable& noCompanion, const std::vector<CounterState>& counters,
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

bool zeroLastCounters(Database& db, CounterSource source, std::string* error) {
  Statement zero(
      db, "UPDATE lastcounters SET in_bytes = 0, out_bytes = 0 WHERE source IN (?1, ?2, '');");
  zero.bindText(1, sourceName(source, ""));
  zero.bindText(2, sourceName(source, ":"));
  if (!zero.run()) {
    *error = zero.error();
    return false;
  }
  return true;
}
