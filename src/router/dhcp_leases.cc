#include "router/dhcp_leases.h"

#include <algorithm>
#include <cstdio>

#include "accounting/host_address.h"
#include "platform/console.h"
#include "platform/directory.h"
#include "platform/file_text.h"
#include "platform/text.h"
#include "router/hardware_address.h"

namespace {

// A lease file holds one line per device; a household's is a few kilobytes, and more than this
// is no lease file.
constexpr std::size_t kLongestLeaseFile = 4 * 1024 * 1024;

// The blank-separated words of one line.
std::vector<std::string_view> wordsOf(std::string_view line) {
  std::vector<std::string_view> words;
  while (true) {
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
      return words;
    }
    line.remove_prefix(first);
    const std::size_t end = line.find_first_of(" \t\r");
    words.push_back(line.substr(0, end));
    if (end == std::string_view::npos) {
      return words;
    }
    line.remove_prefix(end);
  }
}

// An address of either family in the stored form; empty for anything else.
std::string storedAddress(std::string_view text) {
  if (isIpv4Address(text) || isIpv6Address(text)) {
    return canonicalHost(text);
  }
  return {};
}

bool isHex(std::string_view text) {
  return !text.empty() &&
         text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

// odhcpd writes a hardware address with ether_ntoa (octets without leading zeros: "2:0:0:0:0:1")
// or, in older versions, as twelve hex digits.
std::string odhcpdHardwareAddress(std::string_view text) {
  std::string padded;
  if (text.size() == 12 && isHex(text)) {
    for (std::size_t i = 0; i < 12; i += 2) {
      padded += (i == 0 ? "" : ":") + std::string(text.substr(i, 2));
    }
  } else {
    int octets = 0;
    for (std::size_t from = 0; from <= text.size(); ++octets) {
      const std::size_t colon = std::min(text.find(':', from), text.size());
      const std::string_view octet = text.substr(from, colon - from);
      if (octets == 6 || octet.size() > 2 || !isHex(octet)) {
        return {};
      }
      padded += (octets == 0 ? "" : ":") + std::string(2 - octet.size(), '0') + std::string(octet);
      from = colon + 1;
    }
  }
  return hardwareAddress(padded).value_or("");
}

// "# IFACE ID IAID NAME VALID HOSTID LENGTH ADDRESS/LENGTH...": words[0] is the "#".
void odhcpdLease(const std::vector<std::string_view>& words, std::vector<Lease>& leases) {
  if (words.size() < 9 || words[5] == "0") {
    return;
  }
  const bool ipv4 = words[3] == "ipv4";
  const std::string mac = ipv4 ? odhcpdHardwareAddress(words[2]) : std::string();
  const std::string_view name = words[4];
  const bool named = name != "-" && !name.starts_with("broken\\x20");
  for (std::size_t i = 8; i < words.size(); ++i) {
    const std::size_t slash = words[i].find('/');
    if (slash == std::string_view::npos) {
      continue;
    }
    const std::string_view length = words[i].substr(slash + 1);
    std::string address = storedAddress(words[i].substr(0, slash));
    const bool whole = isIpv4Address(address) ? length == "32" : length == "128";
    if (!address.empty() && whole) {
      leases.push_back(Lease{std::move(address), mac, named ? std::string(name) : std::string()});
    }
  }
}

void readLeaseFile(const std::string& path, std::vector<Lease> (*parse)(std::string_view),
                   std::vector<Lease>& leases) {
  // Only a file is a lease file: a server that is not in use has none.
  if (pathKind(path) != PathKind::kFile) {
    return;
  }
  std::string text;
  std::string error;
  if (!readTextFile(path, text, kLongestLeaseFile, &error)) {
    std::fflush(messageStream());
    std::fprintf(stderr,
                 "vellumtap: cannot read the DHCP leases [%s]: %s; devices are named without "
                 "them\n",
                 path.c_str(), error.c_str());
    return;
  }
  for (Lease& lease : parse(text)) {
    leases.push_back(std::move(lease));
  }
}

}  // namespace

std::vector<Lease> parseDnsmasqLeases(std::string_view text) {
  std::vector<Lease> leases;
  forEachLine(text, [&](std::string_view line) {
    const std::vector<std::string_view> words = wordsOf(line);
    if (words.size() < 4 || words[0] == "duid") {
      return;
    }
    std::string address = storedAddress(words[2]);
    if (address.empty()) {
      return;
    }
    // An IPv6 lease has the IAID in the place of the hardware address, which is no such address.
    std::string mac = isIpv4Address(address) ? hardwareAddress(words[1]).value_or("") : "";
    leases.push_back(Lease{std::move(address), std::move(mac),
                           words[3] == "*" ? std::string() : std::string(words[3])});
  });
  return leases;
}

std::vector<Lease> parseOdhcpdLeases(std::string_view text) {
  std::vector<Lease> leases;
  forEachLine(text, [&](std::string_view line) {
    const std::vector<std::string_view> words = wordsOf(line);
    if (words.empty()) {
      return;
    }
    if (words[0] == "#") {
      odhcpdLease(words, leases);
      return;
    }
    // A hosts line: the address, then its names, the short one last.
    std::string address = storedAddress(words[0]);
    if (!address.empty() && words.size() >= 2) {
      leases.push_back(Lease{std::move(address), "", std::string(words.back())});
    }
  });
  return leases;
}

std::string dnsmasqLeaseFile(const SystemFiles& files) {
  std::string named;
  for (const std::string& file : dnsmasqFiles(files.dnsmasqConf, files.dnsmasqDir)) {
    std::string lines;
    std::string error;
    if (!readLinesStartingWith(file, "dhcp-lease", lines, &error)) {
      continue;
    }
    forEachLine(lines, [&](std::string_view line) {
      const std::size_t start = line.find_first_not_of(" \t");
      line.remove_prefix(start == std::string_view::npos ? line.size() : start);
      for (const std::string_view option : {"dhcp-leasefile=", "dhcp-lease-file="}) {
        if (line.starts_with(option)) {
          const std::vector<std::string_view> value = wordsOf(line.substr(option.size()));
          if (!value.empty()) {
            named = value.front();
          }
        }
      }
    });
  }
  return named.empty() ? files.dnsmasqLeases : named;
}

std::vector<Lease> readLeases(const SystemFiles& files) {
  std::vector<Lease> leases;
  const std::string dnsmasq = dnsmasqLeaseFile(files);
  readLeaseFile(dnsmasq, parseDnsmasqLeases, leases);
  if (files.openWrtLeases != dnsmasq) {
    readLeaseFile(files.openWrtLeases, parseDnsmasqLeases, leases);
  }
  readLeaseFile(files.odhcpdLeases, parseOdhcpdLeases, leases);
  return leases;
}
