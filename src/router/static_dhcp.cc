#include "router/static_dhcp.h"

#include <algorithm>
#include <cstdio>

#include "dates/date_values.h"
#include "platform/clock.h"

#include "router/chain_setup.h"
#include "router/nft_setup.h"
#include "router/offload_check.h"
#include "router/setup_hosts.h"

namespace {

bool setUpIptables(const std::string& chainName, const SetupHosts& hosts) {
  // The IPv6 chain is made only for IPv6 hosts: a router without them never needs ip6tables.
  const bool ipv4 = hosts.ipv4.empty() || setUpChainHosts(chainName, IpFamily::kIpv4, hosts.ipv4);
  const bool ipv6 = hosts.ipv6.empty() || setUpChainHosts(chainName, IpFamily::kIpv6, hosts.ipv6);
  return ipv4 && ipv6;
}

bool setUpNft(const SetupHosts& hosts) {
  std::vector<std::string> addresses = hosts.ipv4;
  addresses.insert(addresses.end(), hosts.ipv6.begin(), hosts.ipv6.end());
  return setUpNftHosts(addresses);
}

// Without flags=counting=, a router whose nft and kernel take the sets counts automatically;
// flags=firewall=iptables keeps the counters it names.
Counting countingOf(const RouterSetupRequest& request) {
  if (request.counting) {
    return *request.counting;
  }
  if (request.firewall == Firewall::kIptables) {
    return Counting::kStatic;
  }
  std::string refusal;
  if (automaticCountingAvailable(&refusal)) {
    return Counting::kAutomatic;
  }
  std::printf("Counting the static hosts: no automatic counting here (%s)\n", refusal.c_str());
  return Counting::kStatic;
}

// The static hosts still name the devices, so they are read and listed; only the kernel's sets
// count.
int setUpAutomatic(const RouterSetupRequest& request, const SetupHosts& hosts) {
  const std::optional<std::chrono::year_month_day> today = localDateOf(currentTime());
  if (!today) {
    std::fprintf(stderr, "vellumtap: the local date cannot be had: nothing set up\n");
    return kSetupFailedStatus;
  }
  const bool set = setUpAutomaticCounting(request.automatic, toDateValue(*today));
  return set && !hosts.failed ? 0 : kSetupFailedStatus;
}

}  // namespace

int AutoSetupBandwidthMonitoring(const RouterSetupRequest& request) {
  warnIfOffloading(request.files);
  const Counting counting = countingOf(request);
  const SetupHosts hosts = readSetupHosts(request.staticHosts, request.files);
  if (counting == Counting::kAutomatic) {
    return setUpAutomatic(request, hosts);
  }
  bool ok = !hosts.failed;
  if (!hosts.ipv4.empty() || !hosts.ipv6.empty()) {
    const bool set = chooseFirewall(request.firewall) == Firewall::kNft
                         ? setUpNft(hosts)
                         : setUpIptables(request.chainName, hosts);
    ok = set && ok;
  }
  if (!ok) {
    return kSetupFailedStatus;
  }
  return std::min(hosts.found, kManyHostsStatus);
}
