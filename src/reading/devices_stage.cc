#include "reading/devices_stage.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>

#include "accounting/host_address.h"
#include "database/devices.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/resolver.h"
#include "router/hardware_address.h"

namespace {

// The longest name a DNS name can be. A longer text, or one with control characters (a DHCP
// client chooses its own name), is no name to store and show.
constexpr std::size_t kLongestName = 253;

bool usableName(std::string_view name) {
  return !name.empty() && name.size() <= kLongestName && !isIpv4Address(name) &&
         !isIpv6Address(name) && std::none_of(name.begin(), name.end(), [](char c) {
           const auto byte = static_cast<unsigned char>(c);
           return byte < 0x20 || byte == 0x7f;
         });
}

template <typename Map>
const std::string* find(const Map& map, const std::string& key) {
  const auto found = map.find(key);
  return found != map.end() ? &found->second : nullptr;
}

// The leases as the stage looks them up; a device's first lease decides.
struct LeaseIndex {
  std::map<std::string, std::string> macOfAddress;
  std::map<std::string, std::string> nameOfMac;
  std::map<std::string, std::string> nameOfAddress;
};

LeaseIndex indexOf(const std::vector<Lease>& leases) {
  LeaseIndex index;
  for (const Lease& lease : leases) {
    if (!lease.mac.empty()) {
      index.macOfAddress.emplace(lease.address, lease.mac);
    }
    if (!usableName(lease.name)) {
      continue;
    }
    if (!lease.mac.empty()) {
      index.nameOfMac.emplace(lease.mac, lease.name);
    }
    index.nameOfAddress.emplace(lease.address, lease.name);
  }
  return index;
}

// One row that is an address.
struct Placed {
  std::size_t row;
  std::string address;  // stored form, for the lookups
  bool ipv6;
  bool seen;  // its row gained traffic
  std::string mac;
  bool noEthernet = false;
};

// The stage's reads of what earlier readings stored, each address and device read once.
class Stored {
 public:
  explicit Stored(Database& db) : store_(db) {}

  const std::optional<StoredAddress>* address(const std::string& address) {
    auto found = addresses_.find(address);
    if (found == addresses_.end()) {
      std::optional<StoredAddress> read;
      if (!store_.address(address, read, &error_)) {
        return nullptr;
      }
      found = addresses_.emplace(address, std::move(read)).first;
    }
    return &found->second;
  }
  // The stored name of a device; nullptr after a failed read.
  const std::optional<std::string>* name(const std::string& mac) {
    auto found = names_.find(mac);
    if (found == names_.end()) {
      std::optional<std::string> read;
      if (!store_.name(mac, read, &error_)) {
        return nullptr;
      }
      found = names_.emplace(mac, std::move(read)).first;
    }
    return &found->second;
  }
  const std::string& error() const { return error_; }

 private:
  DeviceStore store_;
  std::map<std::string, std::optional<StoredAddress>> addresses_;
  std::map<std::string, std::optional<std::string>> names_;
  std::string error_;
};

WriteOutcome readFailed(const std::string& error) {
  sayFailure("SQL error: %s\n", error.c_str());
  WriteOutcome outcome;
  outcome.failedStatements = 1;
  return outcome;
}

// The rows that are addresses, in their order, each with a hardware address from the packet
// path or the static hosts where these have one.
std::vector<Placed> placedRows(const std::vector<UsageRow>& rows, const DeviceFacts& facts) {
  std::map<std::string, std::string> learnt;
  for (const auto& [mac, address] : facts.learnt) {
    const std::optional<std::string> stored = hardwareAddress(mac);
    if (stored && (isIpv4Address(address) || isIpv6Address(address))) {
      learnt.emplace(canonicalHost(address), *stored);
    }
  }
  std::set<std::string> withoutEthernet;
  for (const std::string& address : facts.withoutEthernet) {
    withoutEthernet.insert(canonicalHost(address));
  }
  std::vector<Placed> placed;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const UsageRow& row = rows[i];
    const bool ipv6 = isIpv6Address(row.host);
    if (row.host == "other" || (!ipv6 && !isIpv4Address(row.host))) {
      continue;
    }
    Placed entry{i, canonicalHost(row.host), ipv6, row.inBytes > 0 || row.outBytes > 0, {}};
    const std::string* fixed =
        facts.statics != nullptr ? find(facts.statics->macOfAddress, entry.address) : nullptr;
    if (const std::string* sender = find(learnt, entry.address)) {
      entry.mac = *sender;
    } else if (withoutEthernet.count(entry.address) != 0) {
      entry.noEthernet = true;
    } else if (fixed != nullptr) {
      entry.mac = *fixed;
    }
    placed.push_back(std::move(entry));
  }
  return placed;
}

bool lacksMac(const Placed& entry) {
  return entry.mac.empty() && !entry.noEthernet;
}

// The neighbour table is asked only when a seen address still lacks a hardware address: running
// ip costs more than the rest of the stage, and the packet path knows every sender.
void fillFromNeighbours(std::vector<Placed>& placed, const DeviceFacts& facts) {
  if (!facts.neighbours || std::none_of(placed.begin(), placed.end(), [](const Placed& entry) {
        return entry.seen && lacksMac(entry);
      })) {
    return;
  }
  const std::optional<std::vector<Neighbour>> table = facts.neighbours();
  if (!table) {
    return;
  }
  std::map<std::string, std::string> macOf;
  for (const Neighbour& neighbour : *table) {
    macOf.emplace(neighbour.address, neighbour.mac);
  }
  for (Placed& entry : placed) {
    if (const std::string* mac = lacksMac(entry) ? find(macOf, entry.address) : nullptr) {
      entry.mac = *mac;
    }
  }
}

// The device's name from the static hosts and the leases; empty when neither names it.
std::string givenName(const std::string& mac, const std::vector<const Placed*>& addresses,
                      const DeviceFacts& facts, const LeaseIndex& leases) {
  const auto byAddress = [&](const std::map<std::string, std::string>& names) -> std::string {
    for (const Placed* entry : addresses) {
      if (const std::string* name = find(names, entry->address); name && usableName(*name)) {
        return *name;
      }
    }
    return {};
  };
  if (facts.statics != nullptr) {
    if (const std::string* name = find(facts.statics->nameOfMac, mac); name && usableName(*name)) {
      return *name;
    }
    if (std::string name = byAddress(facts.statics->nameOfAddress); !name.empty()) {
      return name;
    }
  }
  if (const std::string* name = find(leases.nameOfMac, mac)) {
    return *name;
  }
  return byAddress(leases.nameOfAddress);
}

}  // namespace

WriteOutcome placeDevices(Database& db, std::time_t moment, const DeviceFacts& facts,
                          std::vector<UsageRow>& rows) {
  std::vector<Placed> placed = placedRows(rows, facts);
  if (placed.empty()) {
    return {};
  }
  fillFromNeighbours(placed, facts);
  const LeaseIndex leases = indexOf(facts.leases);
  Stored stored(db);
  for (Placed& entry : placed) {
    if (!lacksMac(entry)) {
      continue;
    }
    if (const std::string* mac = find(leases.macOfAddress, entry.address)) {
      entry.mac = *mac;
      continue;
    }
    // No source knows it this time: the address keeps the device an earlier reading found.
    const std::optional<StoredAddress>* known = stored.address(entry.address);
    if (known == nullptr) {
      return readFailed(stored.error());
    }
    if (known->has_value()) {
      entry.mac = (*known)->mac;
      entry.noEthernet = (*known)->noEthernet;
    }
  }
  for (const Placed& entry : placed) {
    rows[entry.row].mac = entry.mac;
  }

  // The devices seen, in the order of their first address, each with its seen addresses.
  std::vector<std::string> order;
  std::map<std::string, std::vector<const Placed*>> addressesOf;
  std::vector<AddressSighting> addressSightings;
  for (const Placed& entry : placed) {
    if (!entry.seen) {
      continue;
    }
    addressSightings.push_back(AddressSighting{rows[entry.row].host, entry.ipv6 ? "ipv6" : "ipv4",
                                               entry.mac, entry.noEthernet});
    if (entry.mac.empty()) {
      continue;
    }
    std::vector<const Placed*>& addresses = addressesOf[entry.mac];
    if (addresses.empty()) {
      order.push_back(entry.mac);
    }
    addresses.push_back(&entry);
  }
  std::vector<DeviceSighting> deviceSightings;
  for (const std::string& mac : order) {
    std::vector<const Placed*>& addresses = addressesOf[mac];
    DeviceSighting device{mac, givenName(mac, addresses, facts, leases), false};
    if (device.name.empty() && facts.resolve) {
      const std::optional<std::string>* name = stored.name(mac);
      if (name == nullptr) {
        return readFailed(stored.error());
      }
      if (!name->has_value() || (*name)->empty()) {
        // IPv4 first: a router's resolver knows its own LAN's IPv4 names best.
        std::stable_sort(addresses.begin(), addresses.end(),
                         [](const Placed* a, const Placed* b) { return !a->ipv6 && b->ipv6; });
        int tries = 0;
        for (const Placed* entry : addresses) {
          if (tries == kResolverTries) {
            break;
          }
          const std::optional<StoredAddress>* known = stored.address(entry->address);
          if (known == nullptr) {
            return readFailed(stored.error());
          }
          if (known->has_value()) {
            continue;  // asked when it was first seen
          }
          ++tries;
          if (std::optional<std::string> found = facts.resolve(entry->address);
              found && usableName(*found)) {
            device.name = std::move(*found);
            device.fillsOnlyAnEmptyName = true;
            break;
          }
        }
      }
    }
    deviceSightings.push_back(std::move(device));
  }
  return storeDevices(db, moment, addressSightings, deviceSightings);
}

DeviceSources deviceSourcesOf(const LiveCaptureRequest& request) {
  const bool own = !request.getCommand;
  DeviceSources sources;
  if (own || request.staticHosts) {
    sources.statics = readStaticDevices(request.staticHosts, request.files);
  }
  sources.files = request.files;
  sources.systemTables = own;
  return sources;
}

const std::optional<std::vector<Neighbour>>& SystemTables::neighbours() {
  if (!neighbours_) {
    neighbours_ = readNeighbours();
  }
  return *neighbours_;
}

const std::vector<Lease>& SystemTables::leases() {
  if (!leases_) {
    leases_ = readLeases(files_);
  }
  return *leases_;
}

WriteOutcome recordDevices(Database& db, const DeviceSources& sources, SystemTables& tables,
                           std::vector<UsageRow>& rows, const LearntMacs& learnt,
                           const std::vector<std::string>& withoutEthernet) {
  DeviceFacts facts;
  facts.statics = &sources.statics;
  facts.learnt = learnt;
  facts.withoutEthernet = withoutEthernet;
  if (sources.systemTables) {
    facts.leases = tables.leases();
    facts.neighbours = [&tables] { return tables.neighbours(); };
    facts.resolve = [](const std::string& address) { return reverseLookupAddress(address); };
  }
  return placeDevices(db, currentTime(), facts, rows);
}
