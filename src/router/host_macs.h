#pragma once

#include <map>
#include <optional>
#include <string>

#include "router/host_sources.h"

// What the static hosts say about devices, for a reading to store which device each address
// belongs to and what it is called. Addresses are keys in the stored form (canonicalHost),
// hardware addresses in theirs (hardware_address.h).
struct StaticDevices {
  std::map<std::string, std::string> macOfAddress;
  std::map<std::string, std::string> nameOfMac;      // entries with a hardware address
  std::map<std::string, std::string> nameOfAddress;  // entries without one

  bool empty() const { return macOfAddress.empty() && nameOfMac.empty() && nameOfAddress.empty(); }
};

// The static hosts' devices from parsed entries: the first entry of an address or a hardware
// address decides, as the set-up's first rule does.
StaticDevices staticDevicesOf(const std::vector<StaticHost>& hosts);

// The devices of the first static host source, as the set-up finds it (host_sources.h). No source
// gives none; a source that cannot be read gives none after one line on standard error saying so:
// a reading still counts without them.
StaticDevices readStaticDevices(const std::optional<StaticHostsFile>& named,
                                const SystemFiles& files);
