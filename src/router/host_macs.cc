/*
 * Turns the static host entries into lookup maps from address to hardware address or name.
 * readStaticDevices finds the source, reads and parses it, and staticDevicesOf fills the maps.
 */
#include "router/host_macs.h"

#include <cstdio>
#include <vector>

#include "platform/console.h"
#include "router/static_hosts.h"

StaticDevices staticDevicesOf(const std::vector<StaticHost>& hosts) {
  StaticDevices devices;
  for (const StaticHost& host : hosts) {
    for (const std::string* address : {&host.ipv4, &host.ipv6}) {
      if (address->empty()) {
        continue;
      }
      // An address with a hardware address gets no name here: its name is reached in two steps,
      // through macOfAddress and then nameOfMac.
      if (!host.mac.empty()) {
        // emplace leaves a key that is already there alone, which is what makes the first entry
        // decide.
        devices.macOfAddress.emplace(*address, host.mac);
      } else if (!host.name.empty()) {
        devices.nameOfAddress.emplace(*address, host.name);
      }
    }
    if (!host.mac.empty() && !host.name.empty()) {
      devices.nameOfMac.emplace(host.mac, host.name);
    }
  }
  return devices;
}

StaticDevices readStaticDevices(const std::optional<StaticHostsFile>& named,
                                const SystemFiles& files) {
  const HostSource source = findHostSource(named, files);
  if (source.kind == HostSource::Kind::kNone) {
    return {};
  }
  std::string text;
  std::string error;
  if (!readHostSource(source, text, &error)) {
    std::fflush(messageStream());
    std::fprintf(stderr,
                 "vellumtap: cannot read the static hosts from %s; hardware addresses left "
                 "empty\n",
                 error.c_str());
    return {};
  }
  return staticDevicesOf(parseStaticHosts(text, source.form));
}
