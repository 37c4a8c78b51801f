/*
 * Turns one listing's absolute counters into usage rows and new last counters. Each listed host is
 * paired by position with its stored state, whose base decides whether the host yields a row, and
 * hosts that change source are grouped into switches that switchNotice words for standard error.
 * No database or command is touched here: the caller brings the stored state and records the
 * result.
 */
#include "reading/difference.h"

#include <algorithm>

namespace {

// A counter below its stored value was reset (a reboot, a firewall restart): all of it is new.
Bytes gain(Bytes counter, Bytes stored) {
  // A stored 1000 and a counter of 1500 give 500; a counter of 200 gives 200.
  return counter >= stored ? counter - stored : counter;
}

std::string sayable(const std::string& source) {
  return source == "command" ? "a get command of your own" : source;
}

void noteSwitch(std::vector<SourceSwitch>& switched, const CounterState& state,
                const std::string& host) {
  const auto found = std::find_if(switched.begin(), switched.end(), [&](const SourceSwitch& s) {
    return s.from == state.otherSource && s.to == state.source;
  });
  if (found != switched.end()) {
    found->hosts.push_back(host);
  } else {
    // New pairs are appended, which keeps the switches in the order of their first host.
    switched.push_back(SourceSwitch{state.otherSource, state.source, {host}});
  }
}

}  // namespace

Difference difference(const ListedCounters& listed, const std::vector<CounterState>& last) {
  Difference result;
  result.rows.reserve(listed.size());
  result.counters.reserve(listed.size());
  for (std::size_t i = 0; i < listed.size() && i < last.size(); ++i) {
    const HostCounters& host = listed[i];
    const CounterState& state = last[i];
    const bool stored = state.base == CounterBase::kStored;
    switch (state.base) {
      case CounterBase::kNone:
        result.rows.push_back(UsageRow{"", host.host, host.in, host.out, host.mac});
        break;
      case CounterBase::kOtherSource:
        // No row, but the code below still queues the counters, so the next reading has a starting
        // point.
        noteSwitch(result.switched, state, host.host);
        break;
      case CounterBase::kUnknownSource:
      case CounterBase::kStored:
        result.rows.push_back(
            UsageRow{"", host.host, gain(host.in, state.in), gain(host.out, state.out), host.mac});
        break;
    }
    // Counters that did not move leave the host's last counters as they are: an idle host costs
    // no rewrite of its lastcounters row.
    if (stored && !state.otherRows && host.in == state.in && host.out == state.out) {
      continue;
    }
    // The update carries the counters as read, not the gain, since the next reading subtracts
    // them.
    result.counters.push_back(
        CounterUpdate{host.host, state.source, host.in, host.out, stored, state.otherRows});
  }
  return result;
}

std::string switchNotice(const SourceSwitch& change) {
  const bool one = change.hosts.size() == 1;
  std::string hosts;
  for (std::size_t i = 0; i < change.hosts.size(); ++i) {
    hosts += (i == 0 ? "" : ", ") + change.hosts[i];
  }
  return "vellumtap: " + std::to_string(change.hosts.size()) + (one ? " host [" : " hosts [") +
         hosts + "] last read through " + sayable(change.from) + ", now through " +
         sayable(change.to) + ": the counters of " + sayable(change.to) +
         " are the starting point from here, and this reading stores nothing for " +
         (one ? "it" : "them") + "\n";
}
