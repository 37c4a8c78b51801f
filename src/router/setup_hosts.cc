#include "router/setup_hosts.h"

#include <cstdio>
#include <unordered_set>

#include "platform/console.h"

namespace {

void say(const char* format, const std::string& text) {
  std::printf(format, text.c_str());
}

void sayError(const char* format, const std::string& a, const std::string& b) {
  std::fflush(stdout);
  std::fflush(messageStream());
  std::fprintf(stderr, format, a.c_str(), b.c_str());
}

// Each address of the hosts once, in list order. An address listed again (two entries of one
// device) is one host with one rule pair, and is counted so.
void takeAddresses(const std::vector<StaticHost>& hosts, SetupHosts& found) {
  // The two families' written forms never meet, so one set serves both.
  std::unordered_set<std::string> seen;
  for (const StaticHost& host : hosts) {
    for (const std::string* address : {&host.ipv4, &host.ipv6}) {
      std::vector<std::string>& family = address == &host.ipv4 ? found.ipv4 : found.ipv6;
      if (address->empty() || !seen.insert(*address).second) {
        continue;
      }
      ++found.found;
      say("Found host [%s]\n", *address);
      family.push_back(*address);
    }
  }
}

}  // namespace

SetupHosts readSetupHosts(const std::optional<StaticHostsFile>& named, const SystemFiles& files) {
  SetupHosts found;
  const HostSource source = findHostSource(named, files);
  if (source.kind == HostSource::Kind::kNone) {
    std::printf("No static host source found: no nvram program, %s, %s or %s\n",
                files.openWrtDhcp.c_str(), files.dnsmasqConf.c_str(), files.dnsmasqDir.c_str());
    return found;
  }
  const bool firmware = source.kind == HostSource::Kind::kNvram;
  say(firmware ? "Executing get static hosts command [%s]\n" : "Reading static hosts from [%s]\n",
      source.name);
  std::fflush(stdout);
  std::string text;
  std::string error;
  if (!readHostSource(source, text, &error)) {
    sayError("vellumtap: cannot read the static hosts from %s%s\n", error, "");
    found.failed = true;
    return found;
  }
  std::vector<std::string> refused;
  takeAddresses(parseStaticHosts(text, source.form, &refused), found);
  for (const std::string& entry : refused) {
    // Never handed to a firewall: nft would read a ';' in it as the start of another command.
    sayError("vellumtap: static host [%s] in [%s] is no IPv4 or IPv6 address, no rule added\n",
             entry, source.name);
    found.failed = true;
  }
  if (firmware) {
    std::printf("Total Static DHCP hosts found in firmware [%d]\n", found.found);
  } else {
    std::printf("Total static hosts found in [%s] [%d]\n", source.name.c_str(), found.found);
  }
  return found;
}
