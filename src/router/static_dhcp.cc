#include "router/static_dhcp.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "accounting/listing_parser.h"
#include "platform/clock.h"
#include "platform/command_runner.h"
#include "platform/diagnostics.h"
#include "platform/exit.h"
#include "platform/text.h"
#include "router/router_commands.h"
#include "router/static_leases.h"

namespace {

constexpr std::size_t kTimeStampSize = 50;
constexpr const char* kPipeFailure = "Can't open pipe for get static hosts command [%s]\n";

[[noreturn]] void pipeFailed(const std::string& command) {
  std::printf(kPipeFailure, command.c_str());
  endProcess(1);
}

std::unique_ptr<CommandPipe> startShell(const std::string& command) {
  std::unique_ptr<CommandPipe> pipe = CommandPipe::shell(command);
  if (!pipe) {
    pipeFailed(command);
  }
  return pipe;
}

// Runs a chain command whose answer only matters to a person reading along; its first line is
// read and dropped. The rest is drained too, so the command is not cut short by a closed pipe.
void runAndDiscardFirstLine(const std::string& command) {
  std::unique_ptr<CommandPipe> pipe = startShell(command);
  char line[1023];
  (void)std::fgets(line, sizeof line, pipe->stream());
  pipe->discardOutput();
  pipe->close();
}

void runRuleCommand(const std::vector<std::string>& argv) {
  std::unique_ptr<CommandPipe> pipe = CommandPipe::program(argv);
  if (!pipe) {
    pipeFailed(joinCommand(argv));
  }
  pipe->discardOutput();
  pipe->close();
}

// The hosts that already have a rule, read from the chain listing. Only its hosts matter here,
// so a clock that cannot be read gives a listing name of zeros instead of stopping the set-up.
int readExistingHosts(const char* pIPTableName, HostTable& existing) {
  std::unique_ptr<CommandPipe> pipe =
      startShell(routerCommand(IPTABLES_LIST_CHAIN_JOINED_FORMAT, pIPTableName));
  resetList(existing, MAX_CLIENTCOUNT);
  char szLogFile[kTimeStampSize];
  const std::time_t now = currentTime();
  if (!formatLocalTime(now, "%Y%m%d%H%M%S", szLogFile, sizeof szLogFile)) {
    reportDiagnostic(
        "[%s] Invalid date conversion value specified, returned NULL for tm_now : [%lld]",
        "AutoSetupBandwidthMonitoring", static_cast<long long>(now));
    copyText(szLogFile, "00000000000000");
  }
  const int found = ProcessIPTablesOutput(pipe->stream(), szLogFile, existing, UNKNOWN_DATA, 0);
  pipe->close();
  return found;
}

bool hasRule(const HostTable& existing, int iExistingHostsFound, const char* address) {
  const int limit = std::min(iExistingHostsFound, MAX_CLIENTCOUNT);
  for (int i = 0; i < limit; ++i) {
    const char* ip = existing[static_cast<std::size_t>(i)].ip;
    if (ip[0] == '\0') {
      break;
    }
    if (equalsIgnoreCase(ip, address)) {
      return true;
    }
  }
  return false;
}

}  // namespace

int AutoSetupBandwidthMonitoring(HostTable& tBandwidthUsage, const char* pIPTableName) {
  const std::string leasesCommand = NVRAM_GET_STATIC_LEASES;
  std::printf("Executing get static hosts command [%s]\n", leasesCommand.c_str());
  std::unique_ptr<CommandPipe> leases = startShell(leasesCommand);
  const int iHostsDetected = parseStaticLeases(leases->stream(), tBandwidthUsage);
  leases->close();
  std::printf("Total Static DHCP hosts found in firmware [%d]\n", iHostsDetected);
  if (iHostsDetected == 0) {
    return 0;
  }

  // Large enough (about 300 KB) to keep off a router's small stack.
  auto existing = std::make_unique<HostTable>();
  const int iExistingHostsFound = readExistingHosts(pIPTableName, *existing);

  // A chain that is missing and one without rules list the same, so both are (re)created and
  // hooked; an error from iptables about an existing chain changes nothing.
  if (iExistingHostsFound == 0) {
    runAndDiscardFirstLine(routerCommand(IPTABLES_CREATE_CHAIN_FORMAT, pIPTableName));
    runAndDiscardFirstLine(routerCommand(IPTABLES_HOOK_CHAIN_FORMAT, pIPTableName));
  }

  const int hosts = std::min(iHostsDetected, MAX_CLIENTCOUNT);
  for (int i = 0; i < hosts; ++i) {
    const char* address = tBandwidthUsage[static_cast<std::size_t>(i)].ip;
    if (address[0] == '\0') {
      return iHostsDetected;
    }
    if (hasRule(*existing, iExistingHostsFound, address)) {
      continue;
    }
    std::printf("Adding new bandwidth capture rule for host [%s]\n", address);
    // The address comes from the firmware: it travels as an argument of its own, never
    // through a shell.
    runRuleCommand(incomingRuleCommand(pIPTableName, address));
    runRuleCommand(outgoingRuleCommand(pIPTableName, address));
  }
  return iHostsDetected;
}
