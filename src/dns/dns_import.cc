#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "dates/date_values.h"
#include "dns/dns_filters.h"
#include "dns/dns_statements.h"
#include "dns/dns_usage.h"
#include "dns/query_line.h"
#include "platform/exit.h"
#include "platform/text.h"

namespace {

// Queries are written in batches, each one transaction: on a router every commit is a flash
// write, and one per query makes a day's log take minutes. A batch ends after 5,000 queries or
// a quarter of a second, so a live capture waiting for the write lock waits at most that long.
// An interrupted import is completed by running it again: recording is idempotent.
constexpr int kBatchQueries = 5000;
constexpr auto kBatchDuration = std::chrono::milliseconds(250);
// Between two batches the lock stays free this long, so that a writer waiting for it (polling
// every millisecond) takes it instead of the next batch taking it straight back.
constexpr auto kGapBetweenBatches = std::chrono::milliseconds(5);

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
    queries_ = 0;
    pendingRows_ = 0;
    return true;
  }

  // Counts a recorded query. False when an error has ended the transaction behind our back, so
  // that the batch's rows are gone.
  bool add(int rowsChanged) {
    ++queries_;
    pendingRows_ += rowsChanged;
    return db_.inTransaction();
  }

  bool due() const {
    return transaction_.active() && (queries_ >= kBatchQueries ||
                                     std::chrono::steady_clock::now() - started_ >= kBatchDuration);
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
  int queries_ = 0;
  int pendingRows_ = 0;
  int committedRows_ = 0;
};

void printTotal(int total) {
  std::printf("*NOTE: Total rows inserted = %d\n", total);
  std::fflush(stdout);
}

// The end of an import whose batch could not be written: what was committed stays and is
// reported, nothing more is written, and the run ends with status 1.
[[noreturn]] void abandonImport(const std::string* error, int committedRows) {
  if (error != nullptr) {
    std::printf("SQL error: %s\n", error->c_str());
  }
  printTotal(committedRows);
  endProcess(1);
}

bool readQuery(std::string_view line, dns_usage& record) {
  QueryLineFields fields;
  if (scanQueryLine(line, fields) != QueryLineScan::kQuery) {
    return false;
  }
  fillQueryRecord(fields, record);
  return true;
}

}  // namespace

int ProcessDNSQueryOutput(std::FILE* f, const char* pDB, char** dnsIgnoreList,
                          int dnsIgnoreListSize, char** dnsIgnoreWebsiteList,
                          int dnsIgnoreWebsiteListSize, char** dnsCombineWebsiteList,
                          int dnsCombineWebsiteListSize) {
  int total = 0;
  {
    Database db = Database::openOrExit(pDB);
    DnsStatements statements(db);
    statements.setFlushEachLine(false);
    ImportBatch batch(db);
    std::string error;
    char line[kLineBufferSize];
    std::string_view piece;
    while (readLinePiece(f, line, piece)) {
      dns_usage record;
      if (readQuery(piece, record) &&
          !isIgnoredHost(record.sourceip, dnsIgnoreList, dnsIgnoreListSize) &&
          !isIgnoredWebsite(record.website, dnsIgnoreWebsiteList, dnsIgnoreWebsiteListSize)) {
        if (!batch.open(&error)) {
          abandonImport(&error, batch.committedRows());
        }
        const int changed = insertDnsStatIntoSqlite(statements, record, dnsCombineWebsiteList,
                                                    dnsCombineWebsiteListSize);
        if (!batch.add(changed)) {
          abandonImport(nullptr, batch.committedRows());  // its error line is already printed
        }
      }
      if (batch.due()) {
        if (!batch.commit(&error)) {
          abandonImport(&error, batch.committedRows());
        }
        std::this_thread::sleep_for(kGapBetweenBatches);
      }
    }
    if (!batch.commit(&error)) {
      abandonImport(&error, batch.committedRows());
    }
    total = batch.committedRows();
  }
  printTotal(total);
  return total;
}
