#pragma once

#include <optional>
#include <string>
#include <vector>

#include "accounting/amounts.h"
#include "database/lifetime_totals.h"
#include "database/sqlite_handle.h"

// One row of bandwidthusage to write: its moment ("YYYY-MM-DD hh:mm:ss", local time), host,
// hardware address (empty when unknown) and amounts.
struct StoredRow {
  std::string stamp;
  std::string host;
  std::string mac;
  Bytes in = 0;
  Bytes out = 0;
};

// How a row is written: beside the host's other rows (a reading), added to the newest row of the
// host's day or inserted when the day has none (a daily reading), or inserted when the day has no
// row and raised to the row's amounts when its only row is a smaller midnight row (an import of
// saved listings, a summarise).
enum class RowMode { kReading, kLiveDaily, kImport };

// What a write did, for callers that must not commit a partial write. Unless told to leave them,
// every row written also adds its amounts to the hosts' lifetime totals; a failure there rolls
// the transaction back (transactionLost).
struct WriteOutcome {
  int rows = 0;                  // inserted plus updated
  int failedStatements = 0;      // each printed as "SQL error: %s\n"
  bool transactionLost = false;  // an error rolled back the caller's transaction
  bool storageFailed = false;    // a statement failed for want of space, memory or I/O
};

// Says statement's failure ("SQL error: %s\n", sayFailure) and counts it in outcome: whether the
// file can take no writes at all, and whether the error rolled back the transaction that was open
// when the write began (wasInTransaction).
void countFailedStatement(Database& db, const Statement& statement, bool wasInTransaction,
                          WriteOutcome& outcome);

// Writes rows in their order on an open connection, inside the caller's transaction, echoing
// "Processing host [%s]" before each run of one host's rows and every statement with its values.
// A failed statement costs the rest of that host's run of rows; when an error ends the caller's
// transaction (db.inTransaction() is then false), nothing more is written and rows is 0.
WriteOutcome writeRows(Database& db, const std::vector<StoredRow>& rows, RowMode mode,
                       LifetimeTotalsRule totals = LifetimeTotalsRule::kAdd);

// Opens path (made when missing, its tables too), writes rows as an import (RowMode::kImport) in
// one transaction, closes, prints "*NOTE: Total rows inserted = %d\n" with the rows inserted plus
// updated and returns that count. nullopt when the file cannot be opened or its tables made (said
// on the failure stream), or when the transaction cannot begin, is ended by an error or fails to
// commit: nothing is written then, and the count line says 0.
std::optional<int> importRows(const char* path, const std::vector<StoredRow>& rows);
