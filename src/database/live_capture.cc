#include "database/live_capture.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "accounting/usage_table.h"
#include "database/last_counters.h"
#include "database/schema.h"
#include "database/sqlite_handle.h"
#include "platform/clock.h"
#include "platform/command_runner.h"
#include "platform/console.h"
#include "platform/diagnostics.h"
#include "platform/directory.h"
#include "platform/exit.h"
#include "platform/text.h"
#include "reports/bandwidth_report.h"
#include "router/host_macs.h"
#include "router/live_listing.h"
#include "router/offload_check.h"

namespace {

constexpr std::size_t kTimeStampSize = 50;

struct ReadingTime {
  char szLogFile[kTimeStampSize];
  char szNowStamp[kTimeStampSize];
};

// Both names of the reading come from one clock reading and one conversion. Without local time
// neither can be formed, so the run stops before any command touches the counters.
ReadingTime readingTimeOrExit() {
  ReadingTime when{};
  const std::time_t now = currentTime();
  std::tm local{};
  if (!toLocalTime(now, local) ||
      std::strftime(when.szLogFile, sizeof when.szLogFile, "%Y%m%d%H%M%S", &local) == 0 ||
      std::strftime(when.szNowStamp, sizeof when.szNowStamp, "%Y-%m-%d %H:%M:%S", &local) == 0) {
    reportDiagnostic(
        "#2 [%s] Invalid date conversion value specified, returned NULL for tm_now : [%ld]",
        "mainInsertLatestStats", static_cast<long>(now));
    endProcess(1);
  }
  return when;
}

[[noreturn]] void sqlFailure(const std::string& error) {
  sayFailure("SQL error: %s\n", error.c_str());
  endProcess(1);
}

// Runs the user's clear command; true when it ended with status 0. Its output is drained rather
// than left unread: a clear command that prints before it zeroes would otherwise be stopped by
// the closed pipe.
bool clearCounters(const std::string& command) {
  sayLine("Executing clear stats command [%s]\n", command.c_str());
  std::unique_ptr<CommandPipe> clear = CommandPipe::shell(command, ErrorOutput::kCapture);
  if (!clear) {
    sayFailure("Can't open pipe for clear stats command [%s]\n", command.c_str());
    endProcess(1);
  }
  clear->discardOutput();
  const int status = clear->close();
  const std::string& errors = clear->errorText();
  if (!exitedCleanly(status)) {
    std::fflush(messageStream());
    std::fprintf(stderr,
                 "vellumtap: the clear stats command [%s] failed with %s; its standard error: "
                 "\"%s\"\n",
                 command.c_str(), describeWaitStatus(status).c_str(), asOneLine(errors).c_str());
    return false;
  }
  std::fwrite(errors.data(), 1, errors.size(), stderr);
  return true;
}

// The clear command to run, if any. An empty one zeroes nothing, so it must not zero the stored
// counters either: each reading would then count the whole counters again.
std::optional<std::string> clearCommandOf(const LiveCaptureRequest& request) {
  const std::optional<std::string>& command = request.clearCommand;
  if (!command || command->find_first_not_of(" \t\n") == std::string::npos) {
    return std::nullopt;
  }
  return command;
}

struct Tables {
  HostTable tBandwidthUsage;
  HostTable tBandwidthUsageInitValue;  // stays empty: a reading subtracts nothing in the report
};

struct FreeTables {
  void operator()(Tables* tables) const { std::free(tables); }
};

// Two tables of about 300 KB each, kept off a router's small stack. Zeroed by calloc, which for
// a block this large hands out fresh pages without writing them: a reading then touches only
// the pages its hosts use, where clearing both tables costs a page fault per 4 KB.
std::unique_ptr<Tables, FreeTables> emptyTables() {
  auto* tables = static_cast<Tables*>(std::calloc(1, sizeof(Tables)));
  if (tables == nullptr) {
    reportDiagnostic("[%s] Out of memory for the host tables", "mainInsertLatestStats");
    endProcess(1);
  }
  return std::unique_ptr<Tables, FreeTables>(tables);
}

// A missing database file is made only for a reading that has something to record. Whether it
// has is known only from a listing, which must then be taken again under the new file's lock: a
// capture started at the same moment may have made the file and stored these counters already.
bool nothingToRecordWithoutAFile(const std::string& database, const GetCommand& get) {
  if (pathKind(database) != PathKind::kMissing) {
    return false;
  }
  const std::optional<ListedCounters> counters = readLiveListing(get);
  if (!counters) {
    endProcess(1);
  }
  return counters->empty();
}

// The reading's counters in slot 0 of table, dated by the reading's own day.
void fillTable(const ListedCounters& counters, const ReadingTime& when, HostTable& table) {
  std::size_t slot = 0;
  for (const HostCounters& host : counters) {
    if (slot == table.size()) {
      break;
    }
    data_t& row = table[slot++];
    copyText(row.ip, host.host);
    copyText(row.mac, host.mac);
    row.bytes_in[0] = asStored(host.in);
    row.bytes_out[0] = asStored(host.out);
  }
  start_date = leadingDigits(std::string_view(when.szLogFile, 8));
  end_date = start_date;
}

CounterSource sourceOf(const GetCommand& get) {
  if (get.shell) {
    return CounterSource::kCommand;
  }
  return get.firewall == Firewall::kNft ? CounterSource::kNft : CounterSource::kIptables;
}

// Returns the rows written. The write lock is taken before the counters are listed, so two
// captures cannot both store the same traffic, and nothing is changed anywhere unless the whole
// reading commits.
int captureReading(const LiveCaptureRequest& request, Tables& tables) {
  // A user's own get command runs as it always has: nothing else is looked at unless a static
  // hosts file is named.
  const bool own = !request.getCommand;
  if (own) {
    warnIfOffloading(request.files);
  }
  const HostMacs macs =
      own || request.staticHosts ? readHostMacs(request.staticHosts, request.files) : HostMacs{};
  const GetCommand get = getCommandOf(request.getCommand, chooseFirewall(request.firewall));
  const std::optional<std::string> clear = clearCommandOf(request);
  if (nothingToRecordWithoutAFile(request.database, get)) {
    if (clear && !clearCounters(*clear)) {
      endProcess(1);
    }
    return 0;
  }
  Database db = Database::openOrExit(request.database.c_str());
  std::string error;
  if (!ensureSchema(db, &error)) {
    sqlFailure(error);
  }
  // Counters that a clear command zeroes cannot be read again: the commit after it must not
  // have to wait. The exclusive lock waits for readers (a report) before anything is listed,
  // which also keeps the time between the listing and the zeroing short.
  Transaction transaction(db, clear ? LockKind::kExclusive : LockKind::kImmediate);
  if (!transaction.begin(&error)) {
    sqlFailure(error);
  }
  const ReadingTime when = readingTimeOrExit();
  std::optional<ListedCounters> listed = readLiveListing(get);
  if (!listed) {
    endProcess(1);
  }
  fillMacs(macs, *listed);
  fillTable(*listed, when, tables.tBandwidthUsage);
  const CounterSource source = sourceOf(get);
  std::vector<CounterState> counters;
  if (!subtractLastCounters(db, tables.tBandwidthUsage, source, counters, &error)) {
    sqlFailure(error);
  }
  const WriteOutcome written =
      recordReading(db, when.szNowStamp, tables.tBandwidthUsage, tables.tBandwidthUsageInitValue,
                    counters, request.dailyOnly);
  if (!readingStored(written)) {
    sayFailure("Reading not stored: the next reading still counts its traffic\n");
    endProcess(1);
  }
  if (clear) {
    // The stored counters are zeroed first, uncommitted, and the whole reading written into the
    // file: a full disk or a failed write then fails before anything is zeroed, and a clear
    // command that fails leaves nothing changed.
    if (!zeroLastCounters(db, source, &error) || !transaction.writeAheadOfCommit(&error)) {
      sqlFailure(error);
    }
    if (!clearCounters(*clear)) {
      endProcess(1);
    }
  }
  if (!transaction.commit(&error)) {
    sayFailure("SQL error: %s\n", error.c_str());
    if (clear) {
      std::fprintf(stderr,
                   "vellumtap: the clear stats command had zeroed the counters when the commit "
                   "failed: the traffic of this reading is lost\n");
    }
    endProcess(1);
  }
  return written.rows;
}

}  // namespace

int mainInsertLatestStats(const LiveCaptureRequest& request) {
  // A reading is run by a timer or cron, whose standard output is a log file or nothing.
  const FailuresOnStandardError failures;
  const std::time_t tStartProcessing = currentTime();
  // Counters are stored and compared as exact byte counts, whoever called.
  chBytesMeasurementUnitType = 'B';
  const auto tables = emptyTables();
  const int iTotalRowsInserted = captureReading(request, *tables);
  std::printf("*NOTE: Total rows inserted = %d\n", iTotalRowsInserted);
  DisplayResults(ReportForm::kConsole, tables->tBandwidthUsage, tables->tBandwidthUsageInitValue,
                 tStartProcessing, nullptr, nullptr, nullptr);
  return 0;
}
