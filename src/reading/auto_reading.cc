#include "reading/auto_reading.h"

#include <map>

#include "database/bandwidth_table.h"
#include "database/last_counters.h"
#include "platform/console.h"

namespace {

CounterSource sourceOf(Generation generation) {
  return generation == Generation::kA ? CounterSource::kNftSetA : CounterSource::kNftSetB;
}

// Adds part's rows to all's, one row per host: an address that both generations counted (the
// day of a swap) gains what each counted.
void merge(Difference& all, std::map<std::string, std::size_t>& slots, Difference&& part) {
  for (UsageRow& row : part.rows) {
    const auto [slot, added] = slots.emplace(row.host, all.rows.size());
    if (added) {
      all.rows.push_back(std::move(row));
      continue;
    }
    UsageRow& kept = all.rows[slot->second];
    kept.inBytes = addBytes(kept.inBytes, row.inBytes);
    kept.outBytes = addBytes(kept.outBytes, row.outBytes);
    if (kept.mac.empty()) {
      kept.mac = row.mac;
    }
  }
  for (CounterUpdate& update : part.counters) {
    all.counters.push_back(std::move(update));
  }
  for (SourceSwitch& change : part.switched) {
    all.switched.push_back(std::move(change));
  }
}

bool differenceOf(Database& db, const ListedCounters& listed, CounterSource source, Difference& all,
                  std::map<std::string, std::size_t>& slots) {
  std::string error;
  const std::optional<std::vector<CounterState>> last =
      readLastCounters(db, listed, source, &error);
  if (!last) {
    sayFailure("SQL error: %s\n", error.c_str());
    return false;
  }
  merge(all, slots, difference(listed, *last));
  return true;
}

}  // namespace

bool swapAheadOfListing(Database& db, DateValue today) {
  // A row of today says that a reading of today has swapped already: the other readings of the
  // day then run no nft more. A wrong guess costs only time: the reading swaps after listing.
  std::string error;
  const std::optional<bool> stored = rowsStoredOn(db, today, &error);
  if (!stored) {
    sayFailure("SQL error: %s\n", error.c_str());
    return false;
  }
  if (*stored) {
    return true;
  }
  const std::optional<LiveGeneration> live = listLiveGeneration();
  if (!live || live->since >= today) {
    return true;
  }
  return switchGeneration({otherGeneration(live->generation), today});
}

std::optional<AutomaticDifference> automaticDifference(Database& db, const CountingListing& listed,
                                                       DateValue today) {
  CountingListing swapped;
  const CountingListing* listing = &listed;
  if (listed.live.since < today) {
    const LiveGeneration next{otherGeneration(listed.live.generation), today};
    if (!switchGeneration(next)) {
      return std::nullopt;
    }
    CountingProbe again = listAutomaticCounting(true);
    if (again.state != CountingState::kSetUp) {
      if (again.state == CountingState::kNotSetUp) {
        sayFailure("The automatic counting went away during the swap\n");
      }
      return std::nullopt;
    }
    swapped = std::move(again.listing);
    listing = &swapped;
  }
  const Generation live = listing->live.generation;
  const Generation frozen = otherGeneration(live);
  AutomaticDifference reading;
  std::map<std::string, std::size_t> slots;
  // The frozen generation first: on the day of a swap its rows hold the day before's last
  // traffic.
  for (const Generation generation : {frozen, live}) {
    const GenerationCounters& counters = listing->generations[indexOf(generation)];
    if (generation == frozen && !counters.holdsElements) {
      reading.difference.forgottenSources.push_back(sourceName(sourceOf(generation), ""));
      continue;
    }
    if (!differenceOf(db, counters.hosts, sourceOf(generation), reading.difference, slots)) {
      return std::nullopt;
    }
    reading.learnt.insert(reading.learnt.end(), counters.learnt.begin(), counters.learnt.end());
    reading.withoutEthernet.insert(reading.withoutEthernet.end(), counters.withoutEthernet.begin(),
                                   counters.withoutEthernet.end());
  }
  if (!differenceOf(db, {listing->other}, CounterSource::kNftOther, reading.difference, slots)) {
    return std::nullopt;
  }
  // Idle addresses store no row: a generation holds every address of the day, and a row for each
  // at every reading would grow the file for nothing. Their last counters are kept all the same.
  std::erase_if(reading.difference.rows,
                [](const UsageRow& row) { return row.inBytes == 0 && row.outBytes == 0; });
  if (listing->generations[indexOf(frozen)].holdsElements) {
    reading.renew = frozen;
    reading.sizes = listing->generations[indexOf(live)].sizes;
  }
  return reading;
}

bool renewAfterCommit(const AutomaticDifference& reading) {
  return !reading.renew || renewGeneration(*reading.renew, reading.sizes);
}
