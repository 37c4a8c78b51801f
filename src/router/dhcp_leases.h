#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "router/host_sources.h"

// The DHCP servers' leases: which device holds an address now, and the name it gave. They name
// devices that no static host names, and give the hardware address of an address that the
// neighbour table has not seen.

// One lease of one address. A DHCPv6 lease names no hardware address (its client id need not be
// the device's own Ethernet address).
struct Lease {
  std::string address;  // in the stored form (canonicalHost)
  std::string mac;      // stored form (hardware_address.h), empty when the lease gives none
  std::string name;     // as the server wrote it, empty when none

  friend bool operator==(const Lease&, const Lease&) = default;
};

// dnsmasq's lease file (OpenWrt's /tmp/dhcp.leases is one too): per IPv4 lease
// "EXPIRY MAC ADDRESS NAME CLIENT-ID", and after the "duid ..." line per IPv6 lease
// "EXPIRY IAID ADDRESS NAME DUID"; "*" for no name. Lines of any other form are passed over.
std::vector<Lease> parseDnsmasqLeases(std::string_view text);

// odhcpd's state file (/tmp/hosts/odhcpd): per lease "# IFACE ID IAID NAME VALID HOSTID LENGTH
// ADDRESS/LENGTH...", where an IPv4 lease has "ipv4" for IAID and its hardware address for ID;
// and, beside them or in a file of their own, hosts lines "ADDRESS FQDN NAME". Only whole
// addresses are leases (a delegated prefix is none); an expired lease (VALID 0), a name marked
// "broken" and "-" give no name.
std::vector<Lease> parseOdhcpdLeases(std::string_view text);

// The lease file that dnsmasq's configuration names (the last "dhcp-leasefile=" or
// "dhcp-lease-file=" line of its files, dnsmasqFiles), else files.dnsmasqLeases.
std::string dnsmasqLeaseFile(const SystemFiles& files);

// The leases of every lease file present: dnsmasq's, OpenWrt's, then odhcpd's, each file's in its
// order. A path that is no file is passed over; a file that cannot be read is named in one line on
// standard error and passed over: a reading still counts without it.
std::vector<Lease> readLeases(const SystemFiles& files);
