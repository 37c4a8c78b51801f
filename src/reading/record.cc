#include "reading/record.h"

#include "database/last_counters.h"

WriteOutcome recordReading(Database& db, const std::string& stamp, const Difference& reading,
                           bool daily) {
  WriteOutcome outcome;
  {
    std::vector<StoredRow> rows;
    rows.reserve(reading.rows.size());
    for (const UsageRow& row : reading.rows) {
      rows.push_back(StoredRow{stamp, row.host, row.mac, row.inBytes, row.outBytes});
    }
    outcome = writeRows(db, rows, daily ? RowMode::kLiveDaily : RowMode::kReading);
  }
  if (!readingStored(outcome)) {
    return outcome;
  }
  const WriteOutcome counters = storeLastCounters(db, reading.counters);
  outcome.failedStatements += counters.failedStatements;
  outcome.transactionLost = outcome.transactionLost || counters.transactionLost;
  outcome.storageFailed = outcome.storageFailed || counters.storageFailed;
  return outcome;
}

bool readingStored(const WriteOutcome& outcome) {
  // A row refused on its own would still advance that host's counters: its traffic would be
  // lost for good, so any failed statement keeps the whole reading out.
  return outcome.failedStatements == 0 && !outcome.transactionLost && !outcome.storageFailed;
}
