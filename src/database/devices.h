#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/bandwidth_writer.h"
#include "database/sqlite_handle.h"

// The devices behind the router (tables devices and deviceaddresses): which device each counted
// address belongs to, what each device is called, and when a reading first and last saw each.
// Storage only: which device and which name is the reading's to decide.

// What deviceaddresses holds for one address.
struct StoredAddress {
  std::string mac;  // empty when none is known
  bool noEthernet = false;
};

// One address that a reading saw (it counted traffic of it), with its device as far as the
// reading knows it.
struct AddressSighting {
  std::string address;      // as bandwidthusage.host
  std::string family;       // "ipv4" or "ipv6"
  std::string mac;          // empty: no source knew it this time, and the stored one stays
  bool noEthernet = false;  // seen without an Ethernet header: the address is a device of its own
};

// One device (a hardware address) that a reading saw.
struct DeviceSighting {
  std::string mac;
  std::string name;           // empty: no source named it this time, and the stored name stays
  bool fillsOnlyAnEmptyName;  // a name of the last resort (the resolver's): it never replaces one
};

// Point reads of the two tables, prepared once for a reading's many addresses.
class DeviceStore {
 public:
  explicit DeviceStore(Database& db);

  // The stored state of address: nullopt when the address is not stored. False, with *error
  // set, when the table cannot be read.
  bool address(std::string_view address, std::optional<StoredAddress>& found, std::string* error);
  // The stored name of a device: nullopt when the device is not stored.
  bool name(std::string_view mac, std::optional<std::string>& found, std::string* error);

 private:
  Statement address_;
  Statement name_;
};

// Stores, inside the caller's transaction, what one reading at moment (Unix time) saw: each
// address gets a row the first time (first and last seen both moment), later its last seen
// moves on; a sighting's hardware address replaces the stored one, a sighting without one keeps
// it, and one without an Ethernet header stores none and the flag. Each device likewise; its
// name is replaced by a sighting's name, except that a name of the last resort only fills an
// empty one. A failed statement is said ("SQL error: %s\n", sayFailure) and ends the write; the
// outcome counts it as writeRows does (rows: the rows written).
WriteOutcome storeDevices(Database& db, std::time_t moment,
                          const std::vector<AddressSighting>& addresses,
                          const std::vector<DeviceSighting>& devices);
