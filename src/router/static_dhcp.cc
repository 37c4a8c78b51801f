#include "router/static_dhcp.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "dates/date_values.h"
#include "platform/child_status.h"
#include "platform/clock.h"
#include "router/chain_setup.h"
#include "router/interfaces.h"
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

// How type 6 counts: the kernel's sets where nft takes them, else, when automatic counting is
// asked for, rules per address in iptables; without flags=counting=, flags=firewall=iptables or
// an nft without the sets keeps the static hosts' counters.
enum class Method { kStatic, kNftSets, kIptablesRules };

Method methodOf(const RouterSetupRequest& request) {
  if (request.counting == Counting::kStatic) {
    return Method::kStatic;
  }
  if (request.firewall == Firewall::kIptables) {
    return request.counting ? Method::kIptablesRules : Method::kStatic;
  }
  std::string refusal;
  if (automaticCountingAvailable(&refusal)) {
    return Method::kNftSets;
  }
  if (request.counting) {
    std::printf("nft cannot count in dynamic sets here (%s): counting with iptables\n",
                asOneLine(refusal).c_str());
    return Method::kIptablesRules;
  }
  std::printf("Counting the static hosts: no automatic counting here (%s)\n", refusal.c_str());
  return Method::kStatic;
}

bool setUpIptablesFallback(const RouterSetupRequest& request) {
  std::optional<std::vector<LanPrefix>> prefixes = request.lanPrefixes;
  if (prefixes->empty()) {
    prefixes = readLanPrefixes(request.automatic.lan);
  }
  if (!prefixes) {
    return false;
  }
  // Only what crosses a WAN interface is counted, as with nft: the WAN given, else the
  // interfaces of the default routes.
  std::vector<std::string> wan = request.automatic.wan;
  if (wan.empty()) {
    const std::optional<CountingInterfaces> chosen = readInterfaces();
    if (!chosen) {
      return false;
    }
    wan = chosen->wan;
  }
  std::string names;
  for (const LanPrefix& prefix : *prefixes) {
    names += (names.empty() ? "" : ", ") + prefix.text();
  }
  std::string wanNames;
  for (const std::string& name : wan) {
    wanNames += (wanNames.empty() ? "" : ", ") + name;
  }
  std::printf("Automatic counting with iptables of LAN prefixes [%s] through WAN interfaces [%s]\n",
              names.c_str(), wanNames.c_str());
  return setUpIptablesAutoCounting(*prefixes, wan);
}

// The static hosts still name the devices, so they are read and listed; only the kernel's sets
// or the per-address rules count.
int setUpAutomatic(const RouterSetupRequest& request, Method method, const SetupHosts& hosts) {
  bool set = false;
  if (method == Method::kIptablesRules) {
    set = setUpIptablesFallback(request);
  } else {
    const std::optional<std::chrono::year_month_day> today = localDateOf(currentTime());
    if (!today) {
      std::fprintf(stderr, "vellumtap: the local date cannot be had: nothing set up\n");
      return kSetupFailedStatus;
    }
    set = setUpAutomaticCounting(request.automatic, toDateValue(*today));
  }
  return set && !hosts.failed ? 0 : kSetupFailedStatus;
}

}  // namespace

int AutoSetupBandwidthMonitoring(const RouterSetupRequest& request) {
  warnIfOffloading(request.files);
  const Method method = methodOf(request);
  const SetupHosts hosts = readSetupHosts(request.staticHosts, request.files);
  if (method != Method::kStatic) {
    return setUpAutomatic(request, method, hosts);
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
