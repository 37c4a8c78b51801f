#include "reading/record.h"

#include <algorithm>

#include "database/last_counters.h"
#include "platform/console.h"

namespace {

// The rows go to the writer in slices: a reading of many hosts then holds one slice of them as
// stored rows at a time, not a second copy of all of them. Each slice prepares its statements
// anew, which a slice of this size makes a small part of its cost.
constexpr std::size_t kSlice = 1024;

void add(WriteOutcome& outcome, const WriteOutcome& part) {
  outcome.rows += part.rows;
  outcome.failedStatements += part.failedStatements;
  outcome.transactionLost = outcome.transactionLost || part.transactionLost;
  outcome.storageFailed = outcome.storageFailed || part.storageFailed;
}

WriteOutcome writeReadingRows(Database& db, const std::string& stamp,
                              const std::vector<UsageRow>& rows, RowMode mode) {
  WriteOutcome outcome;
  std::vector<StoredRow> slice;
  for (std::size_t first = 0; first < rows.size(); first += kSlice) {
    // Rows of the slice before are written over: their texts keep their room.
    slice.resize(std::min(kSlice, rows.size() - first));
    for (std::size_t k = 0; k < slice.size(); ++k) {
      const UsageRow& row = rows[first + k];
      StoredRow& stored = slice[k];
      stored.stamp.assign(stamp);
      stored.host.assign(row.host);
      stored.mac.assign(row.mac);
      stored.in = row.inBytes;
      stored.out = row.outBytes;
    }
    add(outcome, writeRows(db, slice, mode));
    if (outcome.transactionLost) {
      outcome.rows = 0;  // nothing written in the lost transaction survives
      break;
    }
  }
  return outcome;
}

}  // namespace

WriteOutcome recordReading(Database& db, const std::string& stamp, const Difference& reading,
                           bool daily) {
  WriteOutcome outcome =
      writeReadingRows(db, stamp, reading.rows, daily ? RowMode::kLiveDaily : RowMode::kReading);
  if (!readingStored(outcome)) {
    return outcome;
  }
  for (const std::string& source : reading.forgottenSources) {
    std::string error;
    if (!forgetSource(db, source, &error)) {
      sayFailure("SQL error: %s\n", error.c_str());
      ++outcome.failedStatements;
      return outcome;
    }
  }
  WriteOutcome counters = storeLastCounters(db, reading.counters);
  counters.rows = 0;  // the rows of bandwidthusage alone are counted
  add(outcome, counters);
  return outcome;
}

bool readingStored(const WriteOutcome& outcome) {
  // A row refused on its own would still advance that host's counters: its traffic would be
  // lost for good, so any failed statement keeps the whole reading out.
  return outcome.failedStatements == 0 && !outcome.transactionLost && !outcome.storageFailed;
}
