/*
 * Takes a reading from the iptables chains of both families and keeps their address rules in step
 * with the LAN. takeIptablesAutoReading lists the chains, sums the rules per address, works out
 * the gains, deletes aged rules and leaves the remaining work in an IptablesAutoReading.
 * recordIptablesAuto then stores the catch-all counters and forgets the listed addresses in the
 * same transaction, and addPlannedRules inserts the new rules. They must run in that order, with
 * the commit before the last.
 */
#include "reading/iptables_auto_stage.h"

#include <sqlite3.h>

#include <algorithm>
#include <ctime>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "database/last_counters.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "router/dhcp_leases.h"
#include "router/neighbours.h"

namespace {

Bytes gain(Bytes counter, Bytes stored) {
  return counter >= stored ? counter - stored : counter;  // below: the rule was made anew
}

// Both catch-alls are stored under the same host, so the source is what keeps the two pairs apart.
const char* otherSource(IpFamily family) {
  return family == IpFamily::kIpv6 ? "ip6tables:other" : "iptables:other";
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// The addresses that the system shows on the LAN now.
std::vector<std::string> offeredAddresses(const DeviceSources& sources, SystemTables& tables) {
  std::vector<std::string> offered;
  for (const auto& [address, mac] : sources.statics.macOfAddress) {
    offered.push_back(address);
  }
  // Static hosts are offered in either case, the neighbour table and leases only where the sources
  // allow them. An address known to several of them is listed more than once.
  if (sources.systemTables) {
    if (const std::optional<std::vector<Neighbour>>& neighbours = tables.neighbours()) {
      for (const Neighbour& neighbour : *neighbours) {
        offered.push_back(neighbour.address);
      }
    }
    for (const Lease& lease : tables.leases()) {
      offered.push_back(lease.address);
    }
  }
  return offered;
}

// The day an address last counted traffic, from what earlier readings stored of it.
std::optional<int> unseenDays(Statement& lastSeen, const std::string& address, DateValue today) {
  // One prepared statement serves every address, so it is reset before the next one is bound.
  lastSeen.reset();
  lastSeen.bindText(1, address);
  if (lastSeen.step() != SQLITE_ROW) {
    return std::nullopt;
  }
  const std::time_t seen = static_cast<std::time_t>(sqlite3_column_int64(lastSeen.handle(), 0));
  const std::optional<std::chrono::year_month_day> day = localDateOf(seen);
  if (!day) {
    return std::nullopt;
  }
  // The stored moment becomes a local date first, so 23:50 yesterday is one day ago at 00:10
  // today.
  return daysBetween(toDateValue(*day), today);
}

std::vector<RuleAge> agesOf(Database& db, const std::vector<AutoRule>& rules,
                            const std::vector<UsageRow>& rows, DateValue today) {
  std::unordered_set<std::string_view> counted;
  for (const UsageRow& row : rows) {
    if (row.inBytes > 0 || row.outBytes > 0) {
      counted.insert(row.host);
    }
  }
  std::vector<RuleAge> ages;
  std::unordered_map<std::string_view, std::size_t> ageOf;
  for (const AutoRule& rule : rules) {
    if (rule.other) {
      continue;
    }
    // A rule whose comment holds no day is as old as can be: only its traffic keeps it. Of an
    // address's rules the youngest counts.
    const int days = rule.day != 0 ? daysBetween(rule.day, today) : kUnseenDays;
    // The stored index is where the push_back below puts the address, so a later rule finds its
    // entry: rules aged 40 and 3 days leave one entry with 3.
    const auto [at, added] = ageOf.emplace(rule.target, ages.size());
    if (!added) {
      ages[at->second].ruleDays = std::min(ages[at->second].ruleDays, days);
      continue;
    }
    ages.push_back(RuleAge{rule.target, days, std::nullopt, counted.count(rule.target) != 0});
  }
  std::optional<Statement> lastSeen;
  for (RuleAge& age : ages) {
    if (age.ruleDays >= kUnseenDays && !age.countedNow) {
      // Prepared only once an old rule without new traffic turns up; a reading without one makes
      // no query here.
      if (!lastSeen) {
        lastSeen.emplace(db, "SELECT last_seen FROM deviceaddresses WHERE address=?1;");
      }
      age.unseenDays = unseenDays(*lastSeen, age.address, today);
    }
  }
  return ages;
}

}  // namespace

AutoCounters autoCountersOf(const std::vector<AutoRule>& rules) {
  AutoCounters counters;
  counters.other.host = kOtherHost;
  std::unordered_map<std::string_view, std::size_t> slotOf;
  for (const AutoRule& rule : rules) {
    // The pointer is picked afresh for each rule because adding an address may move the vector's
    // elements.
    HostCounters* host = &counters.other;
    if (rule.other) {
      counters.hasCatchAll = true;
    } else {
      const auto [at, added] = slotOf.emplace(rule.target, counters.addresses.size());
      if (added) {
        counters.addresses.push_back(HostCounters{rule.target});
      }
      host = &counters.addresses[at->second];
    }
    (rule.direction == RuleDirection::kIncoming ? host->in : host->out) += rule.bytes;
  }
  return counters;
}

std::optional<IptablesAutoReading> takeIptablesAutoReading(Database& db,
                                                           const DeviceSources& sources,
                                                           SystemTables& tables, DateValue today) {
  const IpFamily families[] = {IpFamily::kIpv4, IpFamily::kIpv6};
  std::vector<AutoRule> listed[2];
  // Both chains are listed before anything is compared or deleted, so a failure in either leaves
  // the rules untouched.
  for (int i = 0; i < 2; ++i) {
    std::optional<std::vector<AutoRule>> rules = readAutoChain(families[i]);
    if (!rules) {
      return std::nullopt;
    }
    listed[i] = std::move(*rules);
  }
  IptablesAutoReading reading;
  reading.today = today;
  ListedCounters addresses;
  UsageRow other{"", kOtherHost, 0, 0, ""};
  bool anyCatchAll = false;
  std::string error;
  for (int i = 0; i < 2; ++i) {
    AutoCounters counters = autoCountersOf(listed[i]);
    addresses.insert(addresses.end(), counters.addresses.begin(), counters.addresses.end());
    if (!counters.hasCatchAll) {
      continue;
    }
    anyCatchAll = true;
    std::optional<std::pair<Bytes, Bytes>> stored;
    if (!readCounterPair(db, kOtherHost, otherSource(families[i]), stored, &error)) {
      sayFailure("SQL error: %s\n", error.c_str());
      return std::nullopt;
    }
    // Without a stored pair the whole counter is the gain. The families are compared separately
    // and then summed: 900 to 1000 in IPv4 and 50 to 80 in IPv6 give 130.
    other.inBytes += gain(counters.other.in, stored ? stored->first : 0);
    other.outBytes += gain(counters.other.out, stored ? stored->second : 0);
    reading.other.push_back({otherSource(families[i]), counters.other.in, counters.other.out});
  }
  const std::optional<std::vector<CounterState>> last =
      readLastCounters(db, addresses, CounterSource::kIptablesAuto, &error);
  if (!last) {
    sayFailure("SQL error: %s\n", error.c_str());
    return std::nullopt;
  }
  // Taken before any rule is deleted, so the last bytes of an aged rule are still in the rows.
  reading.difference = difference(addresses, *last);

  const std::vector<std::string> offered = offeredAddresses(sources, tables);
  std::vector<LanPrefix> prefixes;
  for (const std::vector<AutoRule>& rules : listed) {
    for (const AutoRule& rule : rules) {
      // Only catch-all rules whose target parses as a prefix count here; those of both families go
      // to each family's plan.
      if (const std::optional<LanPrefix> prefix = parseLanPrefix(rule.target);
          rule.other && prefix) {
        prefixes.push_back(*prefix);
      }
    }
  }
  for (int i = 0; i < 2; ++i) {
    const RulePlan plan =
        planAddressRules(families[i], listed[i],
                         agesOf(db, listed[i], reading.difference.rows, today), offered, prefixes);
    if (plan.refused > 0) {
      std::fflush(messageStream());
      std::fprintf(stderr,
                   "vellumtap: %s holds %zu address rules, the most it takes: %zu more addresses "
                   "are counted as \"other\"\n",
                   iptablesProgram(families[i]), kMostAddressRules, plan.refused);
    }
    const std::vector<std::string> failed = removeAddressRules(families[i], plan.remove, listed[i]);
    for (const std::string& address : plan.remove) {
      // A rule that is still there keeps its last counters: forgetting them would count it whole.
      if (!contains(failed, address)) {
        reading.forget.push_back(address);
      }
    }
    // A new rule starts at nothing: whatever an earlier rule of the address left is forgotten.
    reading.forget.insert(reading.forget.end(), plan.add.begin(), plan.add.end());
    reading.add[i] = plan.add;
  }
  const std::unordered_set<std::string_view> forgotten(reading.forget.begin(),
                                                       reading.forget.end());
  std::vector<CounterUpdate>& updates = reading.difference.counters;
  // The gains of these addresses stay in the rows; only the updates go, because a rule made later
  // starts from nothing.
  updates.erase(
      std::remove_if(updates.begin(), updates.end(),
                     [&](const CounterUpdate& u) { return forgotten.count(u.host) != 0; }),
      updates.end());
  if (anyCatchAll) {
    // Appended only after agesOf has used the rows. One row covers both families, even when
    // nothing was gained.
    reading.difference.rows.push_back(other);
  }
  return reading;
}

WriteOutcome recordIptablesAuto(Database& db, const IptablesAutoReading& reading) {
  WriteOutcome outcome;
  std::string error;
  bool ok = forgetLastCounters(db, reading.forget, &error);
  for (const OtherCounters& counters : reading.other) {
    // After the first failure the remaining statements are skipped, so at most one is counted as
    // failed.
    ok = ok && storeCounterPair(db, kOtherHost, counters.source, counters.in, counters.out, &error);
  }
  if (!ok) {
    sayFailure("SQL error: %s\n", error.c_str());
    ++outcome.failedStatements;
    // SQLite rolls a transaction back by itself on some errors; the caller must then know that its
    // earlier writes are gone too.
    outcome.transactionLost = !db.inTransaction();
  }
  return outcome;
}

bool addPlannedRules(const IptablesAutoReading& reading) {
  // Held in two variables so that a failure in IPv4 does not keep the IPv6 rules from being tried.
  const bool ipv4 = addAddressRules(IpFamily::kIpv4, reading.add[0], reading.today);
  const bool ipv6 = addAddressRules(IpFamily::kIpv6, reading.add[1], reading.today);
  return ipv4 && ipv6;
}
