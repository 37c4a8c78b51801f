#include "database/live_capture.h"

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "accounting/listing_parser.h"
#include "accounting/usage_table.h"
#include "database/bandwidth_writer.h"
#include "database/schema.h"
#include "database/sqlite_handle.h"
#include "platform/clock.h"
#include "platform/command_runner.h"
#include "platform/diagnostics.h"
#include "platform/exit.h"
#include "reports/bandwidth_report.h"
#include "router/router_commands.h"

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

// The user's command when given (even empty), else the default on the built-in chain name.
std::string commandOrDefault(const std::optional<std::string>& command, const char* defaultFormat) {
  return command ? *command : routerCommand(defaultFormat, DEFAULT_IPTABLE_TRAFFIC_NAME);
}

// Announces and starts one of the capture's commands; a command that cannot be started ends the
// run with status 1.
std::unique_ptr<CommandPipe> startOrExit(const char* what, const std::string& command) {
  std::printf("Executing %s command [%s]\n", what, command.c_str());
  std::unique_ptr<CommandPipe> pipe = CommandPipe::shell(command);
  if (!pipe) {
    std::printf("Can't open pipe for %s command [%s]\n", what, command.c_str());
    endProcess(1);
  }
  return pipe;
}

struct Tables {
  HostTable tBandwidthUsage;
  HostTable tBandwidthUsageInitValue;
};

// Reads, zeroes and writes while the database is open; returns the rows written. The write
// lock is taken before the counters are zeroed, so a reading that could not be stored is never
// wiped from the router: the next reading still holds its traffic.
int captureReading(const LiveCaptureRequest& request, Tables& tables) {
  Database db = Database::openOrExit(request.database.c_str());
  std::string error;
  // A missing table would refuse every row after the counters were zeroed.
  if (!ensureSchema(db, &error)) {
    std::printf("SQL error: %s\n", error.c_str());
    endProcess(1);
  }
  const ReadingTime when = readingTimeOrExit();

  std::unique_ptr<CommandPipe> get =
      startOrExit("get stats", commandOrDefault(request.getCommand, IPTABLES_LIST_CHAIN_FORMAT));
  resetList(tables.tBandwidthUsage, MAX_CLIENTCOUNT);
  resetList(tables.tBandwidthUsageInitValue, MAX_CLIENTCOUNT);
  ProcessIPTablesOutput(get->stream(), when.szLogFile, tables.tBandwidthUsage, UNKNOWN_DATA, 0);
  get->close();

  Transaction transaction(db);
  if (!transaction.begin(&error)) {
    std::printf("SQL error: %s\n", error.c_str());
    endProcess(1);
  }

  // The rows are written, uncommitted, before the counters are zeroed: a full disk or an I/O
  // error then ends the run with the counters still running, so the next reading still holds
  // this one's traffic. A row refused on its own (a missing table) costs only that row, as
  // before; only the commit is left to follow the zeroing.
  const WriteOutcome written =
      writeUsageRows(when.szNowStamp, db, tables.tBandwidthUsage, tables.tBandwidthUsageInitValue,
                     request.dailyOnly ? 1 : 0);
  if (written.transactionLost || written.storageFailed) {
    std::printf("Reading not stored and counters not cleared\n");
    endProcess(1);
  }
  const int iTotalRowsInserted = written.rows;

  std::unique_ptr<CommandPipe> clear = startOrExit(
      "clear stats", commandOrDefault(request.clearCommand, IPTABLES_ZERO_CHAIN_FORMAT));
  // Drained rather than closed unread: a clear command that prints before it zeroes would
  // otherwise be stopped by the closed pipe and leave the counters running.
  clear->discardOutput();
  clear->close();

  // The counters are already zero: a reading that cannot be committed is lost, and the run
  // must say so rather than end as a success.
  if (!transaction.commit(&error)) {
    std::printf("SQL error: %s\n", error.c_str());
    endProcess(1);
  }
  return iTotalRowsInserted;
}

}  // namespace

int mainInsertLatestStats(const LiveCaptureRequest& request) {
  const std::time_t tStartProcessing = currentTime();
  // Two tables of about 300 KB each: kept off a router's small stack.
  auto tables = std::make_unique<Tables>();
  const int iTotalRowsInserted = captureReading(request, *tables);
  std::printf("*NOTE: Total rows inserted = %d\n", iTotalRowsInserted);
  DisplayResults(ReportForm::kConsole, tables->tBandwidthUsage, tables->tBandwidthUsageInitValue,
                 tStartProcessing, nullptr, nullptr, nullptr);
  return 0;
}
