#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "accounting/host_address.h"

// One host with a fixed address in the DHCP server's configuration. Any field may be empty; a
// host is kept when it has at least one address.
struct StaticHost {
  std::string mac;        // the first hardware address, lower case, ':'-separated
  std::string ipv4;       // as written
  std::string ipv6;       // a whole address in the stored form (canonicalHost); a host part alone
                          // ("[::10]") is no address of its own
  std::string name = {};  // the device's name as written, empty when none
};

// The forms a list of static hosts comes in.
enum class StaticHostForm {
  kNvram,    // the firmware's dhcpd_static: "mac<address<name>" entries
  kOpenWrt,  // /etc/config/dhcp: "config host" sections with "option ip", "option mac" and
             // "option name"
  kDnsmasq,  // dnsmasq's configuration: "dhcp-host=" lines
};

// The hosts of a text in the given form, in the order they are written. Entries without an
// address, and addresses that are no valid IPv4 or IPv6 text, are passed over; with refused
// given, each address field that is not empty and no address is added to it, as written: the
// firmware list's second field, "option ip", and of dnsmasq's fields (told apart by their form)
// those in brackets, of digits and dots only, or holding a zone id ('%'). A host part alone
// ("[::10]") is no address of its own and is passed over unnamed.
std::vector<StaticHost> parseStaticHosts(std::string_view text, StaticHostForm form,
                                         std::vector<std::string>* refused = nullptr);

// The form of a file named by the user, by its content: "config host" sections or "dhcp-host="
// lines; nullopt when it holds neither.
std::optional<StaticHostForm> recogniseStaticHostForm(std::string_view text);
