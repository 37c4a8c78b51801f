#include "router/static_dhcp.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "platform/child_status.h"
#include "platform/clock.h"
#include "router/chain_setup.h"
#include "router/iptables_auto.h"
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

int setUpIptablesFallback(const RouterSetupRequest& request) {
  std::optional<std::vector<LanPrefix>> prefixes = request.lanPrefixes;
  if (prefixes->empty()) {
    prefixes = readLanPrefixes(request.lanInterfaces);
  }
  if (!prefixes) {
    return kSetupFailedStatus;
  }
  std::string names;
  for (const LanPrefix& prefix : *prefixes) {
    names += (names.empty() ? "" : ", ") + prefix.text();
  }
  std::printf("Automatic counting with iptables of LAN prefixes [%s]\n", names.c_str());
  return setUpIptablesAutoCounting(*prefixes) ? 0 : kSetupFailedStatus;
}

}  // namespace

int AutoSetupBandwidthMonitoring(const RouterSetupRequest& request) {
  warnIfOffloading(request.files);
  if (request.counting == Counting::kAutomatic) {
    std::string refusal;
    if (request.firewall == Firewall::kIptables) {
      return setUpIptablesFallback(request);
    }
    if (!automaticCountingAvailable(&refusal)) {
      std::printf("nft cannot count in dynamic sets here (%s): counting with iptables\n",
                  asOneLine(refusal).c_str());
      return setUpIptablesFallback(request);
    }
    AutomaticCountingRequest automatic;
    automatic.lan = request.lanInterfaces;
    const std::optional<std::chrono::year_month_day> today = localDateOf(currentTime());
    return today && setUpAutomaticCounting(automatic, toDateValue(*today)) ? 0 : kSetupFailedStatus;
  }
  const SetupHosts hosts = readSetupHosts(request.staticHosts, request.files);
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
