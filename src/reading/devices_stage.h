#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "accounting/usage_row.h"
#include "database/bandwidth_writer.h"
#include "database/sqlite_handle.h"
#include "reading/live_reading.h"
#include "router/dhcp_leases.h"
#include "router/host_macs.h"
#include "router/neighbours.h"

// The device stage of a live reading, between the difference and the record: which device (a
// hardware address) each counted address belongs to and what the device is called. It gives every
// row of the reading its address's hardware address and stores, in the reading's transaction,
// each address and device that the reading saw (database/devices.h).
//
// An address's hardware address comes from the first of: the pairs the packet path learnt, the
// static hosts, the neighbour table, the DHCP leases, and what an earlier reading stored. An
// address the packet path saw without an Ethernet header is a device of its own, with none. A
// device's name comes from the first of: the static hosts (by hardware address, then by address),
// the DHCP leases (likewise), and the resolver, which is asked only for a device with no name yet,
// for at most kResolverTries of its addresses that no reading had seen before, IPv4 first, and
// never replaces a name. "other" and host texts that are no address are no device.

inline constexpr int kResolverTries = 4;

// (hardware address, address) pairs that the packet path learnt: the sender of counted traffic.
using LearntMacs = std::vector<std::pair<std::string, std::string>>;

// Where a reading's devices come from, settled with the reading's plan: the static hosts, and
// for the program's own listing the system's tables (the neighbour table, the leases of files and
// the resolver). A user's get command may list another machine's counters: it is told only the
// static hosts of a file named with flags=static-hosts=.
struct DeviceSources {
  StaticDevices statics;
  SystemFiles files;
  bool systemTables = false;
};

// Reads the static hosts as the request says (host_macs.h).
DeviceSources deviceSourcesOf(const LiveCaptureRequest& request);

// The system's tables that show devices, each read at most once in a reading however many of its
// stages ask: the neighbour table ("ip -j neigh") and the DHCP leases of files.
class SystemTables {
 public:
  explicit SystemTables(const SystemFiles& files) : files_(files) {}
  // nullopt when ip failed or printed no listing (said on standard error).
  const std::optional<std::vector<Neighbour>>& neighbours();
  const std::vector<Lease>& leases();

 private:
  const SystemFiles& files_;
  std::optional<std::optional<std::vector<Neighbour>>> neighbours_;
  std::optional<std::vector<Lease>> leases_;
};

// Everything the stage is told, as values; the neighbour table and the resolver are asked
// through functions, the table at most once and only when an address that counted traffic has
// no hardware address from the packet path or the static hosts.
struct DeviceFacts {
  const StaticDevices* statics = nullptr;
  LearntMacs learnt;
  std::vector<std::string> withoutEthernet;  // addresses the packet path saw without a header
  std::vector<Lease> leases;
  std::function<std::optional<std::vector<Neighbour>>()> neighbours;      // empty: none
  std::function<std::optional<std::string>(const std::string&)> resolve;  // empty: none
};

// The stage with its facts given, at moment (Unix time). Every row that is an address gets the
// hardware address found for it (empty when none); an address is seen when its row gained
// traffic, and only seen addresses and their devices are stored. A failed read or statement is
// said ("SQL error: %s\n") and counted in the outcome as writeRows counts its own.
WriteOutcome placeDevices(Database& db, std::time_t moment, const DeviceFacts& facts,
                          std::vector<UsageRow>& rows);

// The stage of a live reading now: the facts from sources (where they take the system's tables:
// the neighbour table and the leases from tables, and the system's resolver) and the packet
// path's.
WriteOutcome recordDevices(Database& db, const DeviceSources& sources, SystemTables& tables,
                           std::vector<UsageRow>& rows, const LearntMacs& learnt,
                           const std::vector<std::string>& withoutEthernet = {});
