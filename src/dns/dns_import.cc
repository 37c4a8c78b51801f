#include "dns/dns_import.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "dns/dns_filters.h"
#include "dns/dns_recorder.h"
#include "dns/dns_statements.h"
#include "dns/dns_usage.h"
#include "dns/query_line.h"
#include "dns/query_time.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/text.h"

namespace {

// Queries are written in batches, each one transaction: on a router every commit is a flash
// write (several fdatasync calls), and one per query makes a day's log take minutes. A batch ends
// after a second, the longest that a live reading may wait for the write lock: it loses nothing
// by waiting, it is only stored a moment later. An interrupted import is completed by running it
// again: recording is idempotent.
constexpr std::chrono::milliseconds kBatchDuration{1000};
// Between two batches the lock stays free this long, so that a writer waiting for it takes it
// instead of the next batch taking it straight back. SQLite's busy handler retries at growing
// intervals of up to 100 ms: a shorter gap can fall between two of its tries again and again.
constexpr std::chrono::milliseconds kGapBetweenBatches{120};

std::chrono::milliseconds g_batchDuration = kBatchDuration;
std::chrono::milliseconds g_gapBetweenBatches = kGapBetweenBatches;

class ImportBatch {
 public:
  explicit ImportBatch(Database& db) : db_(db), transaction_(db) {}

  // Opens a batch when none is open (BEGIN IMMEDIATE, waiting under the busy timeout).
  bool open(std::string* error) {
    if (transaction_.active()) {
      return true;
    }
    if (!transaction_.begin(error)) {
      return false;
    }
    started_ = std::chrono::steady_clock::now();
    pendingRows_ = 0;
    return true;
  }

  // Counts a recorded query. False when an error has ended the transaction behind our back, so
  // that the batch's rows are gone.
  bool add(int rowsChanged) {
    pendingRows_ += rowsChanged;
    return db_.inTransaction();
  }

  // Drops the open batch, whatever is left of it.
  void rollback() {
    transaction_.rollback();
    pendingRows_ = 0;
  }

  bool due() const {
    return transaction_.active() && std::chrono::steady_clock::now() - started_ >= g_batchDuration;
  }

  bool commit(std::string* error) {
    // The batch's progress lines go out with it.
    std::fflush(stdout);
    if (!transaction_.active()) {
      return true;
    }
    if (!transaction_.commit(error)) {
      return false;
    }
    committedRows_ += pendingRows_;
    pendingRows_ = 0;
    return true;
  }

  int committedRows() const { return committedRows_; }

 private:
  Database& db_;
  Transaction transaction_;
  std::chrono::steady_clock::time_point started_;
  int pendingRows_ = 0;
  int committedRows_ = 0;
};

void printTotal(int total) {
  std::printf("*NOTE: Total rows inserted = %d\n", total);
  std::fflush(stdout);
}

// The end of an import whose batch could not be written: the batch is rolled back, what was
// committed before it stays and is reported, nothing more is written, and the import fails, so
// that a timer or cron sees the failure and the next import stores the queries. errorPrinted:
// the recorder has already printed the "SQL error" line.
void abandonImport(ImportBatch& batch, const std::string& error, bool errorPrinted) {
  batch.rollback();
  if (!errorPrinted) {
    std::printf("SQL error: %s\n", error.c_str());
  }
  printTotal(batch.committedRows());
  std::fprintf(stderr,
               "vellumtap: the DNS import stopped on a database error: %s; the batch it was "
               "writing was not stored (%d rows stored before it)\n",
               error.c_str(), batch.committedRows());
}

bool readQuery(std::string_view line, QueryTimes& times, dns_usage& record) {
  QueryLineFields fields;
  return scanQueryLine(line, fields) == QueryLineScan::kQuery &&
         fillQueryRecord(fields, times, record);
}

// Records the log's queries through db; false when a database error ended the import (said, with
// the committed total). counts.rows is what was committed either way.
bool recordQueries(Database& db, LogReader& log, const DnsImportLists& lists,
                   DnsImportCounts& counts) {
  DnsStatements statements(db);
  statements.setFlushEachLine(false);
  statements.setEcho(!writesToNullDevice(stdout));
  ImportBatch batch(db);
  QueryTimes times(currentTime());
  std::string error;
  const auto abandon = [&](const std::string& why, bool errorPrinted) {
    abandonImport(batch, why, errorPrinted);
    counts.rows = batch.committedRows();
    return false;
  };
  std::string_view line;
  while (log.next(line)) {
    dns_usage record;
    if (!readQuery(line, times, record)) {
      continue;
    }
    ++counts.queries;
    if (!isIgnoredHost(record.sourceip, lists.ignoreHosts, lists.ignoreHostCount) &&
        !isIgnoredWebsite(record.website, lists.ignoreWebsites, lists.ignoreWebsiteCount)) {
      if (!batch.open(&error)) {
        return abandon(error, false);
      }
      const int failuresBefore = statements.failures();
      const int changed = insertDnsStatIntoSqlite(statements, record, lists.combineWebsites,
                                                  lists.combineWebsiteCount);
      // Any failed statement loses its query, whether or not the error also ended the
      // transaction: committing the rest would report the import as done without it.
      const bool failed = statements.failures() != failuresBefore;
      if (!batch.add(changed) || failed) {
        return abandon(failed ? statements.lastFailure() : "the transaction was ended", failed);
      }
    }
    if (batch.due()) {
      if (!batch.commit(&error)) {
        return abandon(error, false);
      }
      std::this_thread::sleep_for(g_gapBetweenBatches);
    }
  }
  if (!batch.commit(&error)) {
    return abandon(error, false);
  }
  counts.rows = batch.committedRows();
  return true;
}

}  // namespace

DnsImportCounts importDnsLog(LogReader& log, const char* pDB, const DnsImportLists& lists) {
  DnsImportCounts counts;
  {
    // Closed before the total line: the file is complete once the line says so.
    std::optional<Database> db = Database::open(pDB);
    counts.stored = db && recordQueries(*db, log, lists, counts);
  }
  counts.lines = log.linesRead();
  if (counts.stored) {
    printTotal(counts.rows);
  }
  return counts;
}

void setDnsBatchTimingForTesting(std::optional<std::chrono::milliseconds> duration,
                                 std::chrono::milliseconds gap) {
  g_batchDuration = duration.value_or(kBatchDuration);
  g_gapBetweenBatches = duration ? gap : kGapBetweenBatches;
}

DnsImportCounts ProcessDNSQueryOutput(std::FILE* f, const char* pDB, char** dnsIgnoreList,
                                      int dnsIgnoreListSize, char** dnsIgnoreWebsiteList,
                                      int dnsIgnoreWebsiteListSize, char** dnsCombineWebsiteList,
                                      int dnsCombineWebsiteListSize) {
  const auto log = LogReader::fromStream(f);
  const DnsImportLists lists{dnsIgnoreList,         dnsIgnoreListSize,
                             dnsIgnoreWebsiteList,  dnsIgnoreWebsiteListSize,
                             dnsCombineWebsiteList, dnsCombineWebsiteListSize};
  return importDnsLog(*log, pDB, lists);
}
