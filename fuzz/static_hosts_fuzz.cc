// The static host lists (the firmware's dhcpd_static, OpenWrt's /etc/config/dhcp, dnsmasq's
// dhcp-host= lines, a file the user names) and nft's JSON listings: written by whoever configured
// the router, and every address taken from them ends up in a firewall command.
// The first byte picks the reader; the rest is the text.

#include "accounting/host_address.h"
#include "fuzz_support.h"
#include "router/nft_counters.h"
#include "router/static_hosts.h"

namespace {

// An address handed to iptables or nft must be one, whole: a blank, ';', quote or bracket in it
// could add to an nft command.
void checkAddress(const std::string& address, bool ipv6) {
  fuzz::check(address.size() <= kLongestAddressText, "address longer than 45 characters", address);
  fuzz::check(ipv6 ? isIpv6Address(address) : isIpv4Address(address), "kept text is no address",
              address);
  if (ipv6) {
    fuzz::check(canonicalHost(address) == address, "IPv6 address not in the stored form", address);
  }
}

void staticHosts(std::string_view text, StaticHostForm form) {
  std::vector<std::string> refused;
  for (const StaticHost& host : parseStaticHosts(text, form, &refused)) {
    fuzz::check(!host.ipv4.empty() || !host.ipv6.empty(), "host kept without an address");
    if (!host.ipv4.empty()) {
      checkAddress(host.ipv4, false);
    }
    if (!host.ipv6.empty()) {
      checkAddress(host.ipv6, true);
    }
    fuzz::check(host.mac.empty() || host.mac.size() == 17, "hardware address of another length",
                host.mac);
  }
  for (const std::string& entry : refused) {
    fuzz::check(!isIpv4Address(entry) && !isIpv6Address(entry), "an address was refused", entry);
  }
}

void nftListing(std::string_view text) {
  std::vector<NftCounter> counters;
  std::string error;
  if (parseNftCounters(text, counters, &error)) {
    // A reading stores each counter's host: only an address, in its stored form, and one whose
    // counter name reads back as the same host and direction.
    for (const NftCounter& counter : counters) {
      checkAddress(counter.host, !isIpv4Address(counter.host));
      const std::optional<NftCounter> again =
          nftCounterOfName(nftCounterName(counter.host, counter.incoming));
      fuzz::check(again && again->host == counter.host && again->incoming == counter.incoming,
                  "counter name does not read back", counter.host);
    }
  } else {
    fuzz::check(!error.empty(), "refused listing without a reason");
  }
  NftTableState state;
  parseNftTable(text, state, &error);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietProcess();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 5) {
    case 0:
      staticHosts(text, StaticHostForm::kNvram);
      break;
    case 1:
      staticHosts(text, StaticHostForm::kOpenWrt);
      break;
    case 2:
      staticHosts(text, StaticHostForm::kDnsmasq);
      break;
    case 3:
      // A named file is read in the form its content shows.
      if (const std::optional<StaticHostForm> form = recogniseStaticHostForm(text)) {
        fuzz::check(*form != StaticHostForm::kNvram, "a file recognised as the firmware's list");
        staticHosts(text, *form);
      }
      break;
    default:
      nftListing(text);
      break;
  }
  return 0;
}
