#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "accounting/amounts.h"
#include "accounting/host_counters.h"
#include "database/bandwidth_writer.h"
#include "database/sqlite_handle.h"

// The last counters of live readings (table lastcounters): per host, the counters that its last
// stored reading read, with whose counters they are, so that the next reading can count by
// difference.

// Whose counters a reading lists: the program's own listing of iptables (IPv4 hosts) and
// ip6tables (IPv6 hosts), its own listing of nft's named counters, a user's get command, whatever
// it runs, the automatic counting with nft: the elements of generation a's or b's sets, and its
// overflow counters, or the address rules of the automatic counting with iptables.
enum class CounterSource {
  kIptables,
  kNft,
  kCommand,
  kNftSetA,
  kNftSetB,
  kNftOther,
  kIptablesAuto
};

// How lastcounters names source's counters of host: "iptables" or "ip6tables" (by the host's
// address family), "nft", "command", "nftset:a", "nftset:b", "nft:other", or "iptables:auto" or
// "ip6tables:auto".
const char* sourceName(CounterSource source, std::string_view host);

// The two generations of the automatic counting count side by side, so a host's rows of the
// other generation are no switch of source; its rows of any other source are no base for a new
// element either, which counts from its own beginning.
bool isAutomaticSource(std::string_view name);

// How a host's last counters relate to a reading through one source. When a host has rows of
// several sources, the latest of these that fits decides.
enum class CounterBase {
  kNone,           // no last counters
  kOtherSource,    // the last counters came from another source
  kUnknownSource,  // the last counters were stored before sources were kept
  kStored,         // the last counters came from the same source
};

// What lastcounters holds for one host, as a reading through one source finds it.
struct CounterState {
  std::string source;  // the reading's source for this host, as lastcounters names it
  CounterBase base = CounterBase::kNone;
  Bytes in = 0;  // the last counters (of otherSource for kOtherSource; 0 for kNone)
  Bytes out = 0;
  std::string otherSource = {};  // kOtherSource: the source of the last counters
  bool otherRows = false;        // the host has rows of other sources, or of none known
};

// The state of each host of listed (one per host, in its order; hosts compared as lastcounters
// compares them, letter case aside), read in one pass over lastcounters. For an automatic source
// the rows of the other generation are passed over and the rows of other sources only make
// otherRows true (isAutomaticSource). nullopt, with *error
// set, when the stored counters cannot be read.
std::optional<std::vector<CounterState>> readLastCounters(Database& db,
                                                          const ListedCounters& listed,
                                                          CounterSource source, std::string* error);

// Counters that a reading keeps as a host's last ones.
struct CounterUpdate {
  std::string host;
  std::string source;  // as lastcounters names it
  Bytes in = 0;
  Bytes out = 0;
  bool hasRow = false;  // the host has a row of this source: it is overwritten
  // The host's rows of other sources (or of none known) go; for an automatic source, those of
  // the other generation stay.
  bool forgetOthers = false;
};

// Writes the updates inside the caller's transaction, in their order. A failed statement is said
// ("SQL error: %s\n", sayFailure) and ends the write; the outcome counts it as writeRows does
// (rows: the updates written).
WriteOutcome storeLastCounters(Database& db, const std::vector<CounterUpdate>& updates);

// Deletes every last counter of that source (a generation of the automatic counting whose sets
// were made anew). False, with *error set, on failure.
bool forgetSource(Database& db, const std::string& source, std::string* error);

// After a clear command has zeroed the counters of source: every last counter of that source,
// or of none known, becomes 0, so the next reading counts from there. False, with *error set, on
// failure.
bool zeroLastCounters(Database& db, CounterSource source, std::string* error);

// One pair of last counters kept under a (host, source) of its own, beside the per-host ones:
// nullopt when there is none. False, with *error set, when the table cannot be read.
bool readCounterPair(Database& db, std::string_view host, std::string_view source,
                     std::optional<std::pair<Bytes, Bytes>>& found, std::string* error);
// Writes such a pair (in, out), inside the caller's transaction. False, with *error set.
bool storeCounterPair(Database& db, std::string_view host, std::string_view source, Bytes in,
                      Bytes out, std::string* error);
// Every last counter of the hosts goes, of whatever source: their next counters count whole.
// False, with *error set.
bool forgetLastCounters(Database& db, const std::vector<std::string>& hosts, std::string* error);
