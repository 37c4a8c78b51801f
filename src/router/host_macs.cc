#include "router/host_macs.h"

#include <cstdio>
#include <vector>

#include "platform/console.h"
#include "platform/text.h"
#include "router/static_hosts.h"

HostMacs readHostMacs(const std::optional<StaticHostsFile>& named, const SystemFiles& files) {
  HostMacs macs;
  const HostSource source = findHostSource(named, files);
  if (source.kind == HostSource::Kind::kNone) {
    return macs;
  }
  std::string text;
  std::string error;
  if (!readHostSource(source, text, &error)) {
    std::fflush(messageStream());
    std::fprintf(stderr,
                 "vellumtap: cannot read the static hosts from %s; hardware addresses left "
                 "empty\n",
                 error.c_str());
    return macs;
  }
  for (const StaticHost& host : parseStaticHosts(text, source.form)) {
    if (host.mac.empty()) {
      continue;
    }
    // The first entry of an address names its device, as the set-up's first rule does.
    for (const std::string* address : {&host.ipv4, &host.ipv6}) {
      if (!address->empty()) {
        macs.emplace(*address, host.mac);
      }
    }
  }
  return macs;
}

void fillMacs(const HostMacs& macs, ListedCounters& counters) {
  if (macs.empty()) {
    return;
  }
  for (HostCounters& host : counters) {
    const auto found = macs.find(host.host);
    if (found != macs.end()) {
      host.mac = found->second;
    }
  }
}
