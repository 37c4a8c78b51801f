#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Raw name service calls; the reports' lookup rule lives in reports/host_lookup.

// inet_addr's reading of text: nullopt for INADDR_NONE (which 255.255.255.255 also gives).
std::optional<std::uint32_t> parseIPv4(const char* text);
// The official name of a network-order IPv4 address, nullopt when none.
std::optional<std::string> reverseLookup(std::uint32_t networkOrderAddress);
// The first IPv4 address of name as dotted text, nullopt when none.
std::optional<std::string> forwardLookup(const char* name);
// The official name of an IPv4 or IPv6 address given as text (as the system's resolver finds it:
// the hosts file, then DNS, as nsswitch.conf says), nullopt when none or for a text that is no
// address.
std::optional<std::string> reverseLookupAddress(std::string_view address);
