#include "router/static_dhcp.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/command_runner.h"
#include "platform/exit.h"
#include "platform/text.h"
#include "router/chain_setup.h"
#include "router/router_commands.h"
#include "router/static_leases.h"

namespace {

int readLeases(HostTable& tBandwidthUsage) {
  const std::string command = NVRAM_GET_STATIC_LEASES;
  std::printf("Executing get static hosts command [%s]\n", command.c_str());
  std::unique_ptr<CommandPipe> leases = CommandPipe::shell(command);
  if (!leases) {
    std::printf("Can't open pipe for get static hosts command [%s]\n", command.c_str());
    endProcess(kSetupFailedStatus);
  }
  const int found = parseStaticLeases(leases->stream(), tBandwidthUsage);
  leases->close();
  std::printf("Total Static DHCP hosts found in firmware [%d]\n", found);
  return found;
}

bool seen(const std::vector<std::string>& done, const char* address) {
  return std::any_of(done.begin(), done.end(),
                     [&](const std::string& other) { return equalsIgnoreCase(other, address); });
}

// Adds what the host lacks; false when an iptables command failed.
bool setUpHost(ChainSetup& chain, const char* address) {
  using Presence = ChainSetup::Presence;
  const Presence in = chain.lookForRule(address, RuleDirection::kIncoming);
  const Presence out = chain.lookForRule(address, RuleDirection::kOutgoing);
  if (in == Presence::kUnknown || out == Presence::kUnknown) {
    return false;
  }
  if (in == Presence::kPresent && out == Presence::kPresent) {
    return true;
  }
  std::printf("Adding new bandwidth capture rule for host [%s]\n", address);
  bool ok = in == Presence::kPresent || chain.appendRule(address, RuleDirection::kIncoming);
  ok = (out == Presence::kPresent || chain.appendRule(address, RuleDirection::kOutgoing)) && ok;
  return ok;
}

}  // namespace

int AutoSetupBandwidthMonitoring(HostTable& tBandwidthUsage, const char* pIPTableName) {
  const int iHostsDetected = readLeases(tBandwidthUsage);
  if (iHostsDetected == 0) {
    return 0;
  }
  ChainSetup chain(pIPTableName);
  if (!chain.ensureChain() || !chain.ensureJump()) {
    return kSetupFailedStatus;
  }
  bool failed = false;
  // A lease listed twice is one host: it gets one rule per direction.
  std::vector<std::string> done;
  const int hosts = std::min(iHostsDetected, MAX_CLIENTCOUNT);
  for (int i = 0; i < hosts; ++i) {
    const char* address = tBandwidthUsage[static_cast<std::size_t>(i)].ip;
    if (address[0] == '\0') {
      break;  // the rule pass stops at an empty address, as it always has
    }
    if (seen(done, address)) {
      continue;
    }
    done.emplace_back(address);
    // One host's refused address (a lease that is no address) must not leave the others
    // uncounted: the pass goes on, and the run still ends as failed.
    failed = !setUpHost(chain, address) || failed;
  }
  return failed ? kSetupFailedStatus : iHostsDetected;
}
