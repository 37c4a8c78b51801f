/*
 * Stores and reads back byte counters keyed by host and source name. sourceName makes the names
 * that readLastCounters compares with the stored rows to choose each host's base.
 * storeLastCounters then writes the caller's updates under the source names they carry, and the
 * first failure ends its run. The remaining functions delete, zero or replace rows directly, and
 * one that fails partway leaves it to the caller to undo the earlier changes.
 */
#include "database/last_counters.h"

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "platform/text.h"

namespace {

// Hosts as lastcounters' NOCASE collation compares them: ASCII letters folded.
struct FoldedHash {
  // Has to fold exactly as FoldedEqual does: "Router" and "ROUTER" are equal keys, so they must
  // hash alike or the map would miss one. The cast keeps bytes above 127 from being sign-extended
  // into the high bits.
  std::size_t operator()(std::string_view text) const {
    std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a
    for (const char c : text) {
      hash = (hash ^ static_cast<unsigned char>(asciiLower(c))) * 1099511628211ULL;
    }
    return static_cast<std::size_t>(hash);
  }
};
struct FoldedEqual {
  bool operator()(std::string_view a, std::string_view b) const { return equalsIgnoreCase(a, b); }
};

}  // namespace

const char* sourceName(CounterSource source, std::string_view host) {
  switch (source) {
    case CounterSource::kNft:
      return "nft";
    case CounterSource::kCommand:
      return "command";
    case CounterSource::kNftSetA:
      return "nftset:a";
    case CounterSource::kNftSetB:
      return "nftset:b";
    case CounterSource::kNftOther:
      return "nft:other";
    case CounterSource::kIptablesAuto:
      return host.find(':') != std::string_view::npos ? "ip6tables:auto" : "iptables:auto";
    case CounterSource::kIptables:
      break;
  }
  return host.find(':') != std::string_view::npos ? "ip6tables" : "iptables";
}

// "iptables:auto" and "ip6tables:auto" are not included, so in readLastCounters their readings
// take rows of other sources as a base like any ordinary source.
bool isAutomaticSource(std::string_view name) {
  return name.starts_with("nftset:") || name == "nft:other";
}

std::optional<std::vector<CounterState>> readLastCounters(Database& db,
                                                          const ListedCounters& listed,
                                                          CounterSource source,
                                                          std::string* error) {
  std::vector<CounterState> states(listed.size());
  // Each stored row finds its listed host in one pass over the table, where a lookup per host
  // would cost a statement each; a host listed twice is found as its first.
  std::unordered_map<std::string_view, std::size_t, FoldedHash, FoldedEqual> slotOf;
  slotOf.reserve(listed.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    states[i].source = sourceName(source, listed[i].host);
    // The keys are views of listed's hosts, so listed must stay unchanged while the map is in use.
    // emplace keeps the first of two equal hosts; the second one's state stays at kNone with zero
    // counters.
    slotOf.emplace(listed[i].host, i);
  }
  const bool automatic = isAutomaticSource(sourceName(source, ""));
  Statement stored(db, "SELECT host, source, in_bytes, out_bytes FROM lastcounters;");
  int rc;
  while ((rc = stored.step()) == SQLITE_ROW) {
    const auto found = slotOf.find(stored.textView(0));
    if (found == slotOf.end()) {
      continue;
    }
    CounterState& state = states[found->second];
    const std::string_view rowSource = stored.textView(1);
    // For a reading of "nftset:a", a row of "nftset:b" leaves no trace, while a row of "iptables"
    // sets otherRows but gives no base.
    if (automatic && rowSource != state.source) {
      state.otherRows = state.otherRows || !rowSource.starts_with("nftset:");
      continue;
    }
    const CounterBase base = rowSource == state.source ? CounterBase::kStored
                             : rowSource.empty()       ? CounterBase::kUnknownSource
                                                       : CounterBase::kOtherSource;
    state.otherRows = state.otherRows || base != CounterBase::kStored;
    // The order of CounterBase's enumerators is the ranking, so reordering them changes which row
    // wins. For an "iptables" reading of a host with "command" at 500 and "iptables" at 900, the
    // result is 900 in whichever order the rows come, with otherRows true. Between rows of equal
    // rank the first one read stays.
    if (base > state.base) {
      state.base = base;
      // Copied, because the view into the row ends with the next step.
      state.otherSource = base == CounterBase::kOtherSource ? std::string(rowSource) : "";
      state.in = sqlite3_column_int64(stored.handle(), 2);
      state.out = sqlite3_column_int64(stored.handle(), 3);
    }
  }
  // Any code but SQLITE_DONE means the pass was cut short. The states are dropped then, since a
  // host whose row was not reached would look like one without last counters.
  if (rc != SQLITE_DONE) {
    *error = stored.error();
    return std::nullopt;
  }
  return states;
}

WriteOutcome storeLastCounters(Database& db, const std::vector<CounterUpdate>& updates) {
  WriteOutcome outcome;
  const bool inTransaction = db.inTransaction();
  Statement update(
      db, "UPDATE lastcounters SET in_bytes=?3, out_bytes=?4 WHERE host=?1 AND source=?2;");
  // For hosts seen the first time or from another source, seldom after the first day.
  std::optional<Statement> forget;
  std::optional<Statement> insert;
  // withCounters is false for the delete, which has only the parameters ?1 and ?2; binding a third
  // would be out of range.
  const auto run = [&](Statement& statement, const CounterUpdate& host, bool withCounters) {
    statement.bindText(1, host.host);
    statement.bindText(2, host.source);
    if (withCounters) {
      statement.bindInt64(3, host.in);
      statement.bindInt64(4, host.out);
    }
    if (statement.run()) {
      return true;
    }
    countFailedStatement(db, statement, inTransaction, outcome);
    return false;
  };
  for (const CounterUpdate& host : updates) {
    if (host.forgetOthers) {
      if (!forget) {
        // With ?2 as "nftset:a" this removes the host's "iptables" row and keeps "nftset:b"; with
        // ?2 as "iptables" both generations go. The row of ?2 itself is not touched, so the update
        // below still finds it.
        forget.emplace(db,
                       "DELETE FROM lastcounters WHERE host=?1 AND source<>?2 AND NOT (?2 LIKE "
                       "'nftset:%' AND source LIKE 'nftset:%');");
      }
      if (!run(*forget, host, false)) {
        return outcome;
      }
    }
    if (!host.hasRow && !insert) {
      insert.emplace(
          db, "INSERT INTO lastcounters (host,source,in_bytes,out_bytes) VALUES (?1,?2,?3,?4);");
    }
    // hasRow must match the table. An UPDATE that finds no row still succeeds and would be counted
    // as written, and an INSERT of an existing host and source breaks the uniqueness of the pair.
    if (!run(host.hasRow ? update : *insert, host, true)) {
      return outcome;
    }
    ++outcome.rows;
  }
  return outcome;
}

bool forgetSource(Database& db, const std::string& source, std::string* error) {
  Statement forget(db, "DELETE FROM lastcounters WHERE source = ?1;");
  forget.bindText(1, source);
  if (!forget.run()) {
    *error = forget.error();
    return false;
  }
  return true;
}

bool zeroLastCounters(Database& db, CounterSource source, std::string* error) {
  Statement zero(
      db, "UPDATE lastcounters SET in_bytes = 0, out_bytes = 0 WHERE source IN (?1, ?2, '');");
  // The two made-up hosts bring out both family names: kIptables gives "iptables" and "ip6tables".
  // For a source with one name, such as "nft", both parameters are equal, which IN accepts. Rows
  // are zeroed and not deleted, so a host's row of this source remains a kStored base, now at 0.
  zero.bindText(1, sourceName(source, ""));
  zero.bindText(2, sourceName(source, ":"));
  if (!zero.run()) {
    *error = zero.error();
    return false;
  }
  return true;
}

bool readCounterPair(Database& db, std::string_view host, std::string_view source,
                     std::optional<std::pair<Bytes, Bytes>>& found, std::string* error) {
  // A host and source pair is unique, so one step settles it. A missing pair returns true with
  // found empty; callers have to check both results.
  Statement read(db, "SELECT in_bytes, out_bytes FROM lastcounters WHERE host=?1 AND source=?2;");
  read.bindText(1, host);
  read.bindText(2, source);
  const int rc = read.step();
  if (rc == SQLITE_ROW) {
    found = std::pair<Bytes, Bytes>(sqlite3_column_int64(read.handle(), 0),
                                    sqlite3_column_int64(read.handle(), 1));
    return true;
  }
  found.reset();
  if (rc != SQLITE_DONE) {
    *error = read.error();
    return false;
  }
  return true;
}

bool storeCounterPair(Database& db, std::string_view host, std::string_view source, Bytes in,
                      Bytes out, std::string* error) {
  // Needs no hasRow, unlike storeLastCounters: the conflict clause turns a second insert into an
  // overwrite. The amounts replace the old ones and are not added, so 100 followed by 40 leaves
  // 40.
  Statement store(db,
                  "INSERT INTO lastcounters (host,source,in_bytes,out_bytes) VALUES (?1,?2,?3,?4) "
                  "ON CONFLICT (host, source) DO UPDATE SET in_bytes=?3, out_bytes=?4;");
  store.bindText(1, host);
  store.bindText(2, source);
  store.bindInt64(3, in);
  store.bindInt64(4, out);
  if (!store.run()) {
    *error = store.error();
    return false;
  }
  return true;
}

bool forgetLastCounters(Database& db, const std::vector<std::string>& hosts, std::string* error) {
  if (hosts.empty()) {
    return true;
  }
  Statement forget(db, "DELETE FROM lastcounters WHERE host=?1;");
  // A host without rows is no failure, as a DELETE that matches nothing succeeds. When a later
  // host fails, the deletions already made stand unless the caller rolls back.
  for (const std::string& host : hosts) {
    forget.bindText(1, host);
    if (!forget.run()) {
      *error = forget.error();
      return false;
    }
  }
  return true;
}
