#include "reading/live_reading.h"

#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/last_counters.h"
#include "database/schema.h"
#include "database/sqlite_handle.h"
#include "platform/clock.h"
#include "platform/command_runner.h"
#include "platform/console.h"
#include "platform/diagnostics.h"
#include "platform/directory.h"
#include "platform/text.h"
#include "reading/auto_reading.h"
#include "reading/devices_stage.h"
#include "reading/difference.h"
#include "reading/iptables_auto_stage.h"
#include "reading/record.h"
#include "reports/bandwidth_report.h"
#include "router/iptables_auto.h"
#include "router/live_listing.h"
#include "router/offload_check.h"

namespace {

// The moment of a reading: its rows' stamp and its calendar day.
struct ReadingTime {
  std::string stamp;  // "YYYY-MM-DD hh:mm:ss", local time
  DateValue day = 0;
};

// Both come from one clock reading and one conversion. Without local time neither can be
// formed, and the reading stops before any command touches the counters.
std::optional<ReadingTime> readingTime() {
  const std::time_t now = currentTime();
  std::tm local{};
  char name[50];  // as a listing's name ends: YYYYMMDDhhmmss, whose first eight are the day
  char stamp[50];
  if (!toLocalTime(now, local) || std::strftime(name, sizeof name, "%Y%m%d%H%M%S", &local) == 0 ||
      std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local) == 0) {
    reportDiagnostic(
        "#2 [%s] Invalid date conversion value specified, returned NULL for tm_now : [%ld]",
        "mainInsertLatestStats", static_cast<long>(now));
    return std::nullopt;
  }
  return ReadingTime{stamp, leadingDigits(std::string_view(name, 8))};
}

ReadingResult failed() {
  return ReadingResult{};
}

ReadingResult sqlFailure(const std::string& error) {
  sayFailure("SQL error: %s\n", error.c_str());
  return failed();
}

// Runs the user's clear command; true when it ended with status 0. Its output is drained rather
// than left unread: a clear command that prints before it zeroes would otherwise be stopped by
// the closed pipe.
bool clearCounters(const std::string& command) {
  sayLine("Executing clear stats command [%s]\n", command.c_str());
  std::unique_ptr<CommandPipe> clear = CommandPipe::shell(command, ErrorOutput::kCapture);
  if (!clear) {
    sayFailure("Can't open pipe for clear stats command [%s]\n", command.c_str());
    return false;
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

CounterSource sourceOf(const GetCommand& get) {
  if (get.shell) {
    return CounterSource::kCommand;
  }
  return get.firewall == Firewall::kNft ? CounterSource::kNft : CounterSource::kIptables;
}

// Hosts read through another source than their last counters: one line for each pair.
void saySwitches(const std::vector<SourceSwitch>& switched) {
  if (switched.empty()) {
    return;
  }
  std::fflush(messageStream());
  for (const SourceSwitch& change : switched) {
    std::fputs(switchNotice(change).c_str(), stderr);
  }
}

// The listing of this reading, by difference against the last counters, which are read inside
// the caller's transaction.
std::optional<Difference> takeDifference(Database& db, const GetCommand& get) {
  std::optional<ListedCounters> listed = readLiveListing(get);
  if (!listed) {
    return std::nullopt;
  }
  std::string error;
  const std::optional<std::vector<CounterState>> last =
      readLastCounters(db, *listed, sourceOf(get), &error);
  if (!last) {
    sayFailure("SQL error: %s\n", error.c_str());
    return std::nullopt;
  }
  return difference(*listed, *last);
}

// What a reading lists and runs, settled before anything is opened.
struct ReadingPlan {
  DeviceSources devices;
  GetCommand get;
  std::optional<std::string> clear;
  // The program's own listing without a clear command reads the automatic counting where it is
  // set up; a failing nft then fails the reading only on a router that counts with nft.
  bool automatic = false;
  // The own iptables listing reads the automatic counting's chains where they are set up and
  // nft's sets are not: a router with both kinds counts with the sets, which need no rule per
  // address, and is spared one more listing at every reading.
  bool iptablesRules = false;
};

bool countsWithIptablesRules(const ReadingPlan& plan, const CountingProbe& probe) {
  return plan.iptablesRules && probe.state == CountingState::kNotSetUp &&
         iptablesAutoCountingSetUp();
}

// The automatic counting, when the plan may read it: kNotSetUp leaves the reading to the static
// counters.
CountingProbe probeOf(const ReadingPlan& plan) {
  return plan.automatic ? listAutomaticCounting(plan.get.firewall == Firewall::kNft)
                        : CountingProbe{};
}

ReadingPlan planOf(const LiveCaptureRequest& request) {
  // A user's own get command runs as it always has: nothing else is looked at unless a static
  // hosts file is named.
  const bool own = !request.getCommand;
  if (own) {
    warnIfOffloading(request.files);
  }
  ReadingPlan plan{deviceSourcesOf(request),
                   getCommandOf(request.getCommand, chooseFirewall(request.firewall)),
                   clearCommandOf(request)};
  plan.iptablesRules = own && plan.get.firewall == Firewall::kIptables;
  plan.automatic = own && !plan.clear;
  return plan;
}

// A missing database file is made only for a reading that has something to record. Whether it
// has is known only from a listing, which must then be taken again under the new file's lock: a
// reading started at the same moment may have made the file and stored these counters already.
// The result of a reading that ends here; nullopt when it goes on to the file.
std::optional<ReadingResult> endedWithoutAFile(const std::string& database,
                                               const ReadingPlan& plan) {
  if (pathKind(database) != PathKind::kMissing) {
    return std::nullopt;
  }
  const CountingProbe probe = probeOf(plan);
  switch (probe.state) {
    case CountingState::kSetUp:
      return std::nullopt;
    case CountingState::kFailed:
      return failed();
    case CountingState::kNotSetUp:
      break;
  }
  if (countsWithIptablesRules(plan, probe)) {
    return std::nullopt;
  }
  const std::optional<ListedCounters> listed = readLiveListing(plan.get);
  if (!listed) {
    return failed();
  }
  if (!listed->empty()) {
    return std::nullopt;
  }
  if (plan.clear && !clearCounters(*plan.clear)) {
    return failed();
  }
  return ReadingResult{ReadingStatus::kStored};
}

// The write lock is taken before the counters are listed, so two readings cannot both store the
// same traffic, and nothing is changed anywhere unless the whole reading commits.
ReadingResult storeReading(Database& db, const ReadingPlan& plan, bool daily) {
  // Counters that a clear command zeroes cannot be read again: the commit after it must not
  // have to wait. The exclusive lock waits for readers (a report) before anything is listed,
  // which also keeps the time between the listing and the zeroing short.
  Transaction transaction(db, plan.clear ? LockKind::kExclusive : LockKind::kImmediate);
  std::string error;
  if (!transaction.begin(&error)) {
    return sqlFailure(error);
  }
  const std::optional<ReadingTime> when = readingTime();
  if (!when) {
    return failed();
  }
  if (plan.automatic && !swapAheadOfListing(db, when->day)) {
    return failed();
  }
  // Where the automatic counting is set up it counts every address, and the static counters,
  // which count some of the same traffic, are not read.
  const CountingProbe probe = probeOf(plan);
  std::optional<AutomaticDifference> automatic;
  std::optional<IptablesAutoReading> iptablesAuto;
  std::optional<Difference> reading;
  // The iptables rules and the devices both look at the neighbour table and the leases.
  SystemTables tables(plan.devices.files);
  if (probe.state == CountingState::kFailed) {
    return failed();
  }
  if (probe.state == CountingState::kSetUp) {
    automatic = automaticDifference(db, probe.listing, when->day);
    if (automatic) {
      reading = std::move(automatic->difference);
    }
  } else if (countsWithIptablesRules(plan, probe)) {
    iptablesAuto = takeIptablesAutoReading(db, plan.devices, tables, when->day);
    if (iptablesAuto) {
      reading = std::move(iptablesAuto->difference);
    }
  } else {
    reading = takeDifference(db, plan.get);
  }
  if (!reading) {
    return failed();
  }
  saySwitches(reading->switched);
  // The rows take their devices' hardware addresses before they are written. Only the automatic
  // counting with nft learns pairs in the packet path.
  const WriteOutcome devices = automatic
                                   ? recordDevices(db, plan.devices, tables, reading->rows,
                                                   automatic->learnt, automatic->withoutEthernet)
                                   : recordDevices(db, plan.devices, tables, reading->rows, {});
  WriteOutcome written =
      readingStored(devices) ? recordReading(db, when->stamp, *reading, daily) : devices;
  if (iptablesAuto && readingStored(written)) {
    const WriteOutcome rest = recordIptablesAuto(db, *iptablesAuto);
    written.failedStatements += rest.failedStatements;
    written.transactionLost = written.transactionLost || rest.transactionLost;
  }
  if (!readingStored(written)) {
    sayFailure("Reading not stored: the next reading still counts its traffic\n");
    return failed();
  }
  if (plan.clear) {
    // The stored counters are zeroed first, uncommitted, and the whole reading written into the
    // file: a full disk or a failed write then fails before anything is zeroed, and a clear
    // command that fails leaves nothing changed.
    if (!zeroLastCounters(db, sourceOf(plan.get), &error) ||
        !transaction.writeAheadOfCommit(&error)) {
      return sqlFailure(error);
    }
    if (!clearCounters(*plan.clear)) {
      return failed();
    }
  }
  if (!transaction.commit(&error)) {
    sayFailure("SQL error: %s\n", error.c_str());
    if (plan.clear) {
      std::fprintf(stderr,
                   "vellumtap: the clear stats command had zeroed the counters when the commit "
                   "failed: the traffic of this reading is lost\n");
    }
    return failed();
  }
  // Stored whatever the renewal does: a failed one is tried again by the next reading.
  if (automatic) {
    renewAfterCommit(*automatic);
  }
  if (iptablesAuto) {
    addPlannedRules(*iptablesAuto);  // a failure is said; the next reading tries again
  }
  return ReadingResult{ReadingStatus::kStored, written.rows, std::move(reading->rows),
                       DayWindow{when->day, when->day}};
}

ReadingResult takeReading(const LiveCaptureRequest& request) {
  const ReadingPlan plan = planOf(request);
  if (std::optional<ReadingResult> ended = endedWithoutAFile(request.database, plan)) {
    return std::move(*ended);
  }
  std::optional<Database> db = Database::open(request.database.c_str());
  if (!db) {
    return failed();
  }
  std::string error;
  if (!ensureSchema(*db, &error)) {
    return sqlFailure(error);
  }
  return storeReading(*db, plan, request.dailyOnly);
}

void printSummary(const ReadingResult& reading, std::time_t started) {
  std::printf("*NOTE: Total rows inserted = %d\n", reading.rowsWritten);
  DisplayResults(ReportForm::kConsole, reading.gained, started, titlesOf(reading.day), nullptr);
}

}  // namespace

ReadingResult mainInsertLatestStats(const LiveCaptureRequest& request) {
  // A reading is run by a timer or cron, whose standard output is a log file or nothing.
  const FailuresOnStandardError failures;
  const std::time_t started = currentTime();
  ReadingResult reading = takeReading(request);
  if (reading.status == ReadingStatus::kStored) {
    printSummary(reading, started);
  }
  return reading;
}
